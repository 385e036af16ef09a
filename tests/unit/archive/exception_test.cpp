/*
 * Checks at compile time which exception types derive from which, and at run time what they carry.
 * The assertions settle which handlers catch which types. The test throws the concrete types,
 * catches them through a base class, and casts back down where a field of the derived type is to
 * be read.
 */
#include "archive/exception.h"

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <type_traits>

#include "archive/internal/internal_errors.h"

namespace {

// The engine's exceptions: what() is the message alone, the other fields travel beside it.
static_assert(std::is_abstract_v<KX::Exception>);
static_assert(std::is_base_of_v<std::exception, KX::Exception>);
static_assert(std::is_base_of_v<KX::Exception, KX::InvalidArchive>);
// A handler for InvalidArchive also receives BrokenFileIndex, so a handler for the derived type
// has to come first.
static_assert(std::is_base_of_v<KX::InvalidArchive, KX::BrokenFileIndex>);
static_assert(std::is_base_of_v<KX::Exception, KX::OperationError>);
// Catching InvalidArchive must not pick up a refused operation.
static_assert(!std::is_base_of_v<KX::InvalidArchive, KX::OperationError>);
// The markers are deliberately not standard exceptions, so a catch of std::exception
// cannot swallow them by accident.
static_assert(!std::is_base_of_v<std::exception, KX::Internal::InputError>);
static_assert(!std::is_base_of_v<std::exception, KX::Internal::InvalidOffset>);
static_assert(!std::is_base_of_v<std::exception, KX::Internal::EndOfFile>);

TEST(EngineExceptions, WhatIsTheMessageAloneAndFieldsTravelAlong) {
    try {
        throw KX::InvalidArchive("/some/archive.kx", "Could not open archive file.");
    } catch (const std::exception& e) {
        EXPECT_STREQ("Could not open archive file.", e.what());
        // Works because the exception was caught by reference; a copy of the base would have lost
        // the derived type and its path.
        const auto* invalid = dynamic_cast<const KX::InvalidArchive*>(&e);
        ASSERT_NE(nullptr, invalid);
        EXPECT_EQ("/some/archive.kx", invalid->archivePath);
    }

    // Nine bytes including the zero in the middle, so the comparison below notices index data cut
    // off at "raw".
    const std::string indexData("raw\0index", 9);
    try {
        throw KX::BrokenFileIndex("a.kx", "Input error in file index.", indexData);
    } catch (const KX::InvalidArchive& e) {
        EXPECT_STREQ("Input error in file index.", e.what());
        EXPECT_EQ("a.kx", e.archivePath);
        const auto* broken = dynamic_cast<const KX::BrokenFileIndex*>(&e);
        ASSERT_NE(nullptr, broken);
        EXPECT_EQ(indexData, broken->indexData);
    }

    try {
        throw KX::OperationError("Invalid GUID provided.");
    } catch (const KX::Exception& e) {
        EXPECT_STREQ("Invalid GUID provided.", e.what());
    }
}

}  // namespace
