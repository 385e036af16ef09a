// Writes the seed corpora of the harnesses into one directory per harness: archives that
// the library itself writes through its exports, the same behind control bytes, and
// hostile_names programs.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "KX_DOded.h"
#include "damaged_format.h"
#include "hostile_format.h"
#include "scratch.h"
#include "stepping.h"

namespace {

using Fuzz::check;

// compressBound gives the largest size the result can take, so compress2 cannot run out of room.
// length goes in as that capacity and comes back as the bytes written, which resize then trims to.
// Level -1 is zlib's default.
std::string deflate(const std::string& bytes, int level) {
    uLongf length = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(length, '\0');
    check(compress2(reinterpret_cast<Bytef*>(&out[0]), &length,
                    reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
                    level) == Z_OK,
          "zlib failed");
    out.resize(length);
    return out;
}

// Files that begin with a packed-file header: plain ones with each kind of field, and the
// deflated form whose data is one zlib stream.
std::vector<std::pair<std::string, std::string>> packedFiles() {
    // The escapes in these literals run as far as hex digits go: "\x05hello" works because 'h' is
    // not one, while a text that began with 'a' to 'f' would be swallowed into the escape.
    const std::string magic("\xFF\xA1\xD0", 3);
    const std::string value("\x04\x03\x02\x01", 4);
    const std::string block("0123456789abcdef");
    const std::string data = "the data behind a packed-file header\n";
    // The byte behind magic tells which fields follow: 0x08 a string with its length in front,
    // 0x10 four bytes, 0x20 sixteen. 0x38 is the three together, in that order. Other code picks
    // rows by position (0, 3, 5 and 6), so new rows belong at the end.
    return {
        {"string.pk", magic + "\x08\x05hello" + data},
        {"value.pk", magic + "\x10" + value + data},
        {"block.pk", magic + "\x20" + block + data},
        {"all.pk", magic + "\x38\x02hi" + value + block + data},
        {"deflated.pk", deflate(magic + "\x01", -1) + deflate(data, -1)},
        {"deflated_value.pk", deflate(magic + "\x11" + value, -1) + deflate(data + data, -1)},
        // As another packer writes them, at its own level.
        {"deflated_level9.pk", deflate(magic + "\x01", 9) + deflate(data, 9)},
    };
}

// Builds source files and archives in the scratch directory and remembers the path of each
// archive. Only the path is kept, and writeCorpora reads the bytes, so it has to run after the
// last commit and while the Scratch still lives.
class Maker {
  public:
    Maker(const Fuzz::Scratch& work, const std::string& out) : work(work), out(out) {}

    std::string source(const std::string& name, const std::string& bytes) {
        const std::string path = work.path(name);
        Fuzz::writeFile(path, bytes);
        return path;
    }

    std::string archive(const std::string& name) {
        const std::string path = work.path(name);
        check(KXCreateArchive(path.c_str()) == 1, "cannot create an archive");
        archives.push_back(path);
        return path;
    }

    // Copies the bytes on disk at this moment, so the transactions on from must be committed
    // before. The copy then changes on its own and becomes one more seed.
    std::string copy(const std::string& from, const std::string& name) {
        const std::string path = work.path(name);
        std::filesystem::copy_file(from, path);
        archives.push_back(path);
        return path;
    }

    // Runs the transaction to its end and deletes it, so the handle is dead afterwards. A finished
    // transaction with a non-empty error protocol also stops the program, so no seed comes from a
    // partly failed one.
    static void commit(std::uint32_t transaction) {
        check(Fuzz::runSteps(transaction) == Fuzz::Outcome::Finished, KXGetLastError());
        const std::string protocol = KXTransactionGetErrorProtocol(transaction);
        check(protocol.empty(), protocol);
        KXDeleteTransaction(transaction);
    }

    void writeCorpora() const;

  private:
    const Fuzz::Scratch& work;
    const std::string out;
    std::vector<std::string> archives;
};

// Each archive goes out once as it is and once behind each control string: empty.kx gives
// archive_read/empty.kx and damaged_transaction/0_empty.kx to 3_empty.kx. Archive names must
// differ, or one would overwrite the other.
void Maker::writeCorpora() const {
    using namespace Fuzz::Damaged;
    // Braces build each string from single characters, so the zero bytes count and each string is
    // four bytes long; a literal would end at its first zero. 0xFF needs its cast where char is
    // signed, as braces refuse a narrowing constant.
    const std::vector<std::string> controls = {
        {static_cast<char>(extractFlat | extractTree | extractOne), 0, 1, 0},
        {static_cast<char>(renameDelete | keepOldVersion), 5, 0, 1},
        {static_cast<char>(addInPlaceChoice | changeGuid), levelUncompressed, 7, 3},
        {static_cast<char>(0xFF), 0x1A, 2, 5},
    };
    for (const std::string& path : archives) {
        const std::string bytes = Fuzz::readFile(path);
        const std::string name = std::filesystem::path(path).filename().string();
        Fuzz::writeFile(out + "/archive_read/" + name, bytes);
        for (std::size_t i = 0; i < controls.size(); ++i) {
            Fuzz::writeFile(out + "/damaged_transaction/" + std::to_string(i) + "_" + name,
                            controls[i] + bytes);
        }
    }
}

void makeArchives(Maker& maker) {
    const std::string text = maker.source("text.txt", std::string(3, 'x') + "Some text.\n");
    std::string pattern;
    // The cast wraps after 255, so the file holds the values 0 to 255 and then 0 to 43 again: each
    // byte value occurs, zero included.
    for (int i = 0; i < 300; ++i) pattern.push_back(static_cast<char>(i));
    const std::string binary = maker.source("binary.bin", pattern);
    const std::string empty = maker.source("empty", "");

    // No transaction follows, so this seed stays as KXCreateArchive leaves it.
    maker.archive("empty.kx");

    const std::string entries = maker.archive("entries.kx");
    std::uint32_t t = KXCreateTransaction(entries.c_str(), -1, 0, 0);
    KXTransactionAddFile(t, "docs\\text.txt", text.c_str());
    KXTransactionAddFileUncompressed(t, "bin\\binary.bin", binary.c_str());
    KXTransactionAddFile(t, "empty", empty.c_str());
    Maker::commit(t);
    // A second transaction on the same archive, so that the seed has also been added to when it
    // already held entries.
    t = KXCreateTransaction(entries.c_str(), 9, 0, 0);
    KXTransactionAddFile(t, "deep\\a\\b\\c.txt", text.c_str());
    Maker::commit(t);

    // Renamed in place to shorter names: the shorter index leaves zero bytes before the trailer.
    const std::string padded = maker.copy(entries, "padded.kx");
    t = KXCreateTransaction(padded.c_str(), -1, 0, 0);
    // The two names shrink from 13 and 14 characters to one each, 25 fewer together.
    KXTransactionRename(t, "docs\\text.txt", "t");
    KXTransactionRename(t, "deep\\a\\b\\c.txt", "c");
    Maker::commit(t);

    const std::string packed = maker.archive("packed.kx");
    t = KXCreateTransaction(packed.c_str(), 6, 0, 0);
    for (const auto& [name, bytes] : packedFiles()) {
        // The path string is a temporary that lives until the call returns, while the file itself
        // stays in the scratch directory for the commit to read.
        KXTransactionAddFile(t, name.c_str(), maker.source(name, bytes).c_str());
    }
    // The bytes of string.pk once more, this time through the uncompressed call, so that a packed
    // header is also stored that way.
    KXTransactionAddFileUncompressed(t, "stored.pk",
                                     maker.source("stored.pk", packedFiles()[0].second).c_str());
    Maker::commit(t);

    const std::string rewritten = maker.copy(packed, "rewritten.kx");
    // Delete, rename and GUID change share one transaction here, on a copy, so packed.kx keeps its
    // entries.
    t = KXCreateTransaction(rewritten.c_str(), -1, 1, 0);
    KXTransactionDelete(t, "value.pk");
    KXTransactionRename(t, "all.pk", "dir\\all.pk");
    KXTransactionSetGUID(t, "00112233-4455-6677-8899aabbccddeeff");
    Maker::commit(t);

    const std::string many = maker.archive("many.kx");
    t = KXCreateTransaction(many.c_str(), 1, 0, 0);
    // Forty entries, ten in each of four directories. Each third one is uncompressed, 14 in total,
    // and since 3 and 4 share no factor each directory gets both kinds. Entry 7 is "dir3\file7",
    // read from the source many7.
    for (int i = 0; i < 40; ++i) {
        const std::string name = "dir" + std::to_string(i % 4) + "\\file" + std::to_string(i);
        const std::string path = maker.source("many" + std::to_string(i), name + "\n");
        if (i % 3 == 0) {
            KXTransactionAddFileUncompressed(t, name.c_str(), path.c_str());
        } else {
            KXTransactionAddFile(t, name.c_str(), path.c_str());
        }
    }
    Maker::commit(t);

    // Names a hostile archive would carry.
    const std::string hostile = maker.archive("hostile.kx");
    t = KXCreateTransaction(hostile.c_str(), -1, 0, 0);
    const std::vector<std::string> names = {
        "..\\..\\up", "\\lead", "/slash/lead", "a\\..\\..\\b",        "CON", "x.", "a/b\\c",
        "\x01\x1f",   ".",      "..",          std::string(255, 'n'), ""};
    // The names share one source, as only the names matter here. They include the empty name and
    // one of 255 bytes. commit stops the program if the error protocol reports one of them.
    for (const std::string& name : names) KXTransactionAddFile(t, name.c_str(), text.c_str());
    Maker::commit(t);
}

// A hostile_names program being written.
class Program {
  public:
    Program& byte(std::uint8_t value) {
        bytes.push_back(static_cast<char>(value));
        return *this;
    }
    // The length goes into a single byte, so value may have at most 255 bytes. text writes the
    // same encoding and only tells names from file contents at the call.
    Program& raw(const std::string& value) {
        byte(static_cast<std::uint8_t>(value.size()));
        bytes += value;
        return *this;
    }
    Program& text(const std::string& value) { return raw(value); }
    // A name is either this marker, a length and the text, or the lone index that known writes in
    // the same place. literal("docs\\a.txt") gives the marker, 10 and the ten characters.
    Program& literal(const std::string& value) {
        return byte(Fuzz::Hostile::literalName).text(value);
    }
    Program& known(std::uint8_t index) { return byte(index); }
    const std::string& str() const { return bytes; }

  private:
    std::string bytes;
};

// A token is one byte within a text, so it joins with plain characters: token(5) + "x" has a
// length of two.
std::string token(int index) {
    return std::string(1, static_cast<char>(Fuzz::Hostile::tokenBase + index));
}

// Setup shared by the programs: two tree files and four sources, two with packed headers.
Program setup(std::size_t packedSource = 5) {
    // The format has no separators, so the order of these writes is the format. packed[3] is
    // all.pk, and the default packedSource of 5 is deflated_value.pk.
    const auto packed = packedFiles();
    Program p;
    p.byte(2).text("sub/inner.txt").byte(0).text("top\\with backslash").byte(1);
    p.raw("alpha\n").raw(std::string(100, 'b')).raw(packed[3].second);
    p.raw(packed[packedSource].second);
    return p;
}

// Each program is a setup followed by operations, an operation byte first and its operands behind
// it. Each call returns the same Program, so the bytes land in the order in which the chain is
// written.
std::vector<std::string> hostilePrograms() {
    using namespace Fuzz::Hostile;
    std::vector<std::string> programs;

    // Uses each operation that occurs in this function at least once. The extractions stand behind
    // the first Commit, when the archive has entries, and the last Commit combines three options.
    Program basic = setup();
    basic.byte(Add).literal("docs\\a.txt").byte(0).byte(0);
    basic.byte(Add).literal(token(5) + "x").byte(1).byte(1);
    basic.byte(AddDirectory).text("tree").byte(1);
    basic.byte(Commit).byte(0);
    basic.byte(ExtractAll).text("all").byte(keepDirectories);
    basic.byte(ExtractAll).text("flat").byte(0);
    basic.byte(Commit).byte(0);
    basic.byte(Rename).known(0).text("\\lead\\name");
    basic.byte(Delete).known(1);
    basic.byte(Commit).byte(optionRewrite);
    basic.byte(ExtractToDir).known(2).text("").byte(keepDirectories | emptyTarget);
    basic.byte(ExtractToFile).known(2).text("file.out");
    basic.byte(SetGuid).text("00112233-4455-6677-8899aabbccddeeff");
    basic.byte(Commit).byte(optionRewrite | optionKeepOld | optionExecute);
    programs.push_back(basic.str());

    Program separators = setup();
    separators.byte(Add).literal(token(4) + token(4) + "up").byte(0).byte(0);
    separators.byte(Add).literal(token(2) + "abs" + token(3) + "x").byte(1).byte(0);
    separators.byte(Add).literal("a" + token(7) + token(7) + token(3) + "b").byte(2).byte(0);
    separators.byte(Add).literal(token(27) + token(30) + token(1)).byte(3).byte(0);
    separators.byte(Add).literal(token(24) + "drive").byte(0).byte(1);
    separators.byte(Add).literal(token(25) + "unc").byte(1).byte(1);
    separators.byte(Commit).byte(0x30);
    // These extractions have no Commit behind them. The later programs likewise end with
    // operations not yet committed.
    separators.byte(ExtractAll).text("t" + token(5) + "u").byte(keepDirectories);
    separators.byte(ExtractAll).text("").byte(emptyTarget);
    separators.byte(ExtractAll).text("keep").byte(keepDirectories | emptyTarget);
    programs.push_back(separators.str());

    Program reserved = setup();
    for (int i : {8, 9, 10, 11, 12, 13, 28, 29, 31}) {
        // The name is the token on both sides of token(3), and the two bytes vary with it: 9 gives
        // 1 and 1, 28 gives 0 and 0.
        reserved.byte(Add).literal(token(i) + token(3) + token(i)).byte(i % 4).byte(i & 1);
    }
    reserved.byte(Add)
        .literal(token(17) + token(18) + token(19) + token(20) + token(21))
        .byte(0)
        .byte(0);
    reserved.byte(Add).literal(token(16) + token(15) + token(14)).byte(1).byte(0);
    reserved.byte(Commit).byte(optionExecute);
    reserved.byte(ExtractAll).text(token(8)).byte(keepDirectories);
    reserved.byte(ExtractAll).text(token(13) + "/" + token(14)).byte(0);
    reserved.byte(ExtractToFile).known(3).text(token(9) + token(3) + "f");
    programs.push_back(reserved.str());

    Program lengths = setup();
    lengths.byte(Add).literal(token(23)).byte(0).byte(0);
    lengths.byte(Add).literal(token(23) + "x").byte(1).byte(0);
    // The empty name is still written in full, as the marker and a length of zero.
    lengths.byte(Add).literal("").byte(2).byte(0);
    lengths.byte(AddDirectory).text(token(22) + token(22)).byte(1);
    lengths.byte(Commit).byte(0);
    lengths.byte(Rename).known(0).text(token(22) + token(3) + token(22) + token(3) + "y");
    lengths.byte(Rename).known(2).text(token(2));
    lengths.byte(Commit).byte(optionRewrite);
    lengths.byte(ExtractAll).text(token(22)).byte(keepDirectories);
    lengths.byte(ExtractToDir).known(2).text("e").byte(0);
    lengths.byte(SetGuid).text(token(22));
    programs.push_back(lengths.str());

    // Row 6 is deflated_level9.pk, the file deflated at a level other than the default. Its
    // streams differ from default ones even for equal contents, since the zlib header records a
    // level class.
    Program packers = setup(6);
    packers.byte(Add).literal("packed").byte(3).byte(0);
    packers.byte(AddDirectory).text("tree").byte(1);
    programs.push_back(packers.str());
    return programs;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 2;
    }
    // Made absolute before Scratch changes the working directory. A relative path would otherwise
    // lead into the run directory and vanish with it.
    const std::string out = std::filesystem::absolute(argv[1]).string();
    // The names must match those in the write paths below and in writeCorpora, as writeFile
    // creates no directories. Existing directories are kept.
    for (const char* harness : {"archive_read", "damaged_transaction", "hostile_names"}) {
        std::filesystem::create_directories(out + "/" + harness);
    }
    {
        // Declared before maker, which refers to it. The corpora are written inside this block
        // because its end removes the run directory with the archives in it.
        Fuzz::Scratch work;
        Maker maker(work, out);
        makeArchives(maker);
        maker.writeCorpora();
    }
    const std::vector<std::string> programs = hostilePrograms();
    for (std::size_t i = 0; i < programs.size(); ++i) {
        Fuzz::writeFile(out + "/hostile_names/program" + std::to_string(i), programs[i]);
    }
    return 0;
}
