/*
 * Pins down the text that streaming an ErrorProtocol produces: nothing for an empty protocol,
 * otherwise a heading and then one line per entry, in order. The tests build protocols by hand,
 * without an archive, and compare the complete output.
 */
#include "archive/error_protocol.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using KX::ErrorProtocol;

std::string printed(const ErrorProtocol& protocol) {
    std::ostringstream out;
    out << protocol;
    return out.str();
}

TEST(ErrorProtocolTest, EmptyProtocolPrintsNothingAtAll) {
    EXPECT_EQ("", printed({}));
}

TEST(ErrorProtocolTest, EveryTypePrintsItsVerbNameAndMessage) {
    // The verb depends on the type. None and the cast value 9 print just name and message, so a
    // value without a verb of its own still gives a usable line.
    const ErrorProtocol protocol = {
        {KX::Internal::None, "D:\\store\\pack.dat.0", "Could not delete old archive version."},
        {KX::Internal::Add, "a\\b.txt", "This file entry already exists."},
        {KX::Internal::Copy, "c", "m2"},
        {KX::Internal::Delete, "d", "m3"},
        {KX::Internal::Extract, "e", "m4"},
        {KX::Internal::FileHead, "File header", "m5"},
        {KX::Internal::FileIndex, "File index", "m6"},
        {KX::Internal::Rename, "r", "m7"},
        {static_cast<KX::Internal::OperationType>(9), "x", "m9"},
    };
    EXPECT_EQ(
        "ERROR PROTOCOL\n"
        "D:\\store\\pack.dat.0: Could not delete old archive version.\n"
        "Adding a\\b.txt: This file entry already exists.\n"
        "Copying c: m2\n"
        "Deleting d: m3\n"
        "Extracting e: m4\n"
        "File header: m5\n"
        "File index: m6\n"
        "Renaming r: m7\n"
        "x: m9\n",
        printed(protocol));
}

TEST(ErrorProtocolTest, BytesPassUnchanged) {
    // The length is passed because the name contains a zero byte, at which the constructor without
    // a length would stop.
    const std::string name("a\r\"b\0\xff", 6);
    const ErrorProtocol protocol = {{KX::Internal::Extract, name, "m\tn"}};
    EXPECT_EQ(std::string("ERROR PROTOCOL\nExtracting ") + name + ": m\tn\n", printed(protocol));
}

}  // namespace
