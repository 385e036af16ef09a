#pragma once

// The texts of the C interface's own failures.
namespace Doded::Messages {

constexpr const char* noSuchTransaction = "Transaction does not exist.";
constexpr const char* noSuchFileList = "File list does not exist.";
constexpr const char* tooManyTransactions = "Too many transactions.";
constexpr const char* tooManyFileLists = "Too many filelists.";
constexpr const char* nullText = "Null pointer passed as a text argument.";
constexpr const char* unknownError = "Unknown error.";

}  // namespace Doded::Messages
