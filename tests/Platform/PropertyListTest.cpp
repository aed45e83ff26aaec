// Property lists as apps and attackers write them: every value kind in both formats, and
// hostile documents built byte by byte that must read as nothing, quickly and without a crash.
#include "Platform/PropertyList.h"
#include "support/CaseNames.h"
#include "support/TemporaryFolder.h"

#include <QDateTime>
#include <QFile>
#include <QtEndian>
#include <gtest/gtest.h>

#include <optional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace PropertyList = Platform::PropertyList;

namespace {

// ---- Building binary property lists --------------------------------------------------

QByteArray bigEndian(quint64 value, int size) {
    // Writes the lowest byte last, so bigEndian(0x0102, 3) gives 00 01 02; bytes of value beyond
    // size are dropped.
    QByteArray bytes(size, '\0');
    for (int i = size - 1; i >= 0; --i, value >>= 8)
        bytes[i] = char(value & 0xFF);
    return bytes;
}

// A marker with its length: in the low four bits, or in an integer object that follows.
QByteArray marker(quint8 kind, quint64 length) {
    // marker(0x5, 3) is the single byte 0x53. From 15 on, the low bits are 0x0F and an integer
    // object follows. So marker(0x5, 38) is 0x5F, then 0x13 (an integer of eight bytes), then 38
    // as eight big-endian bytes.
    if (length < 15)
        return QByteArray(1, char(kind << 4 | length));
    return QByteArray(1, char(kind << 4 | 0x0F)) + char(0x13) + bigEndian(length, 8);
}

QByteArray ascii(const QByteArray& text) {
    return marker(0x5, quint64(text.size())) + text;
}

QByteArray utf16(const QString& text) {
    // The length counts UTF-16 units, each stored as two big-endian bytes, so a character outside
    // the basic plane counts as 2.
    QByteArray object = marker(0x6, quint64(text.size()));
    for (const QChar unit : text)
        object += bigEndian(unit.unicode(), 2);
    return object;
}

// Each index takes size bytes, the reference size the trailer names.
QByteArray references(const QList<quint64>& indexes, int size = 1) {
    QByteArray bytes;
    for (const quint64 index : indexes)
        bytes += bigEndian(index, size);
    return bytes;
}

QByteArray array(const QList<quint64>& items, int referenceSize = 1) {
    return marker(0xA, quint64(items.size())) + references(items, referenceSize);
}

// All key references come first, then all value references in the same order.
QByteArray dictionary(const QList<quint64>& keys, const QList<quint64>& values, int referenceSize = 1) {
    return marker(0xD, quint64(keys.size())) + references(keys, referenceSize) +
           references(values, referenceSize);
}

// Defaults give one-byte offsets and references, with object 0 as the root.
struct Layout {
    int offsetSize = 1;
    int referenceSize = 1;
    quint64 root = 0;
    /// Replaces the true number of objects.
    std::optional<quint64> objectCount;
    /// Replaces the offset of object `badOffset.first` by `badOffset.second`.
    std::optional<std::pair<int, quint64>> badOffset;
};

// Lays out the header, the objects in order with their offsets recorded, the offset table, then a
// 32-byte trailer. The trailer holds six zero bytes, the offset size, the reference size, then the
// object count, root index and table offset at eight bytes each. For withValue({ascii("x")}) the
// dictionary starts at 8, "k" at 11, "x" at 13 and the table at 15, and the file is 50 bytes long.
QByteArray binary(const QList<QByteArray>& objects, const Layout& layout = {}) {
    QByteArray bytes("bplist00");
    QList<quint64> offsets;
    for (const QByteArray& object : objects) {
        offsets.append(quint64(bytes.size()));
        bytes += object;
    }
    // Applied after the true offsets are known, so only the table entry is false; in the layout
    // above 3 points into the header and 40 into the trailer.
    if (layout.badOffset)
        offsets[layout.badOffset->first] = layout.badOffset->second;
    const quint64 table = quint64(bytes.size());
    bytes += references(offsets, layout.offsetSize);
    bytes += QByteArray(6, '\0') + char(layout.offsetSize) + char(layout.referenceSize);
    // Only the trailer's count changes; the table keeps one entry per object actually written.
    bytes += bigEndian(layout.objectCount.value_or(quint64(objects.size())), 8);
    bytes += bigEndian(layout.root, 8) + bigEndian(table, 8);
    return bytes;
}

// { "k": object 2 }, with object 2 and any further objects given.
QByteArray withValue(const QList<QByteArray>& objects, const Layout& layout = {}) {
    return binary(QList<QByteArray>{dictionary({1}, {2}), ascii("k")} + objects, layout);
}

// Levels of arrays, each naming the next level `fanOut` times, ending in one string:
// fanOut^levels strings once expanded.
QByteArray sharedReferences(int levels, int fanOut) {
    // The array at index 2+level lists index 3+level fanOut times, so the last array lists the
    // string. With 2 levels and fanOut 3, object 2 names object 3 three times and object 3 names
    // the string three times: nine strings once expanded.
    QList<QByteArray> objects{dictionary({1}, {2}), ascii("k")};
    for (int level = 0; level < levels; ++level)
        objects.append(array(QList<quint64>(fanOut, quint64(3 + level))));
    objects.append(ascii("laugh"));
    // Two-byte offsets are needed once arrays grow: an array of 315 references takes 325 bytes, so
    // the second array already starts past offset 255.
    return binary(objects, {.offsetSize = 2});
}

// Arrays nested `depth` deep, each the only item of the one before.
QByteArray binaryChain(int depth) {
    // Four-byte references and offsets, since 100,000 levels need indexes above 65,535.
    QList<QByteArray> objects{dictionary({1}, {2}, 4), ascii("k")};
    for (int level = 0; level < depth; ++level)
        objects.append(array({quint64(3 + level)}, 4));
    objects.append(ascii("end"));
    return binary(objects, {.offsetSize = 4, .referenceSize = 4});
}

QByteArray xml(const QByteArray& body) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">)" +
           body + "</plist>\n";
}

// The dictionary around the arrays adds one more level than depth.
QByteArray nestedXml(int depth) {
    return xml("<dict><key>k</key>" + QByteArray("<array>").repeated(depth) +
               QByteArray("</array>").repeated(depth) + "</dict>");
}

// Dates in the binary format count seconds from this instant; 86400 is one day later, the same day
// the XML test writes as text.
QDateTime referenceDate(qint64 seconds) {
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).addSecs(seconds);
}

} // namespace

// ---- What apps write ------------------------------------------------------------------

TEST(PropertyList, ReadsEveryKindThatItWritesInBothFormats) {
    // Each entry uses the type the reader must give back, such as qint64 rather than int, since
    // the maps are compared with their types. Large needs more than 32 bits, and Icon holds a zero
    // byte and 0xFF.
    const QVariantMap info{
        {"CFBundleName", QString::fromUtf8("Kelvo \xC3\x84udio \xF0\x9F\x98\x80")},
        {"Empty", QString()},
        {"Small", qint64(7)},
        {"Large", qint64(12345678901)},
        {"Real", 1.5},
        {"Flag", true},
        {"Off", false},
        {"Icon", QByteArray("\x00\x01\xFFpng", 6)},
        {"Types", QVariantList{QStringLiteral("public.data"), qint64(3), QVariantList{}}},
        {"Nested", QVariantMap{{"Inner", QVariantMap{{"Deep", QStringLiteral("yes")}}}}},
    };
    TemporaryFolder folder;
    for (const bool asBinary : {false, true}) {
        const QString path = folder.filePath(asBinary ? "binary.plist" : "xml.plist");
        asBinary ? PropertyList::writeBinary(info, path) : PropertyList::writeXml(info, path);
        EXPECT_EQ(PropertyList::readDictionary(path), info) << (asBinary ? "binary" : "XML");
    }
}

TEST(PropertyList, ReadsBinaryFormsOtherWritersUse) {
    // Three-byte offsets, two-byte references, a long ASCII string, a surrogate pair, a
    // 16-byte integer beyond the signed range, a float, a negative 8-byte integer, a date,
    // and one string object named twice (writers share equal values).
    const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80") + "x";
    // Key 13 (Same) names object 7, the long ASCII string, a second time. 0x14 marks a 16-byte
    // integer: eight zero bytes, then eight 0xFF, read as the largest unsigned 64-bit value. 0x22
    // is a four-byte real, 0x13 an eight-byte integer holding -5 in two's complement, and 0x33 an
    // eight-byte date. The expected map reads them as 1.5, -5 and one day past the reference
    // instant.
    const QList<QByteArray> objects{
        dictionary({1, 2, 3, 4, 5, 6, 13}, {7, 8, 9, 10, 11, 12, 7}, 2),
        ascii("LongName"),
        utf16("Pair"),
        ascii("Huge"),
        ascii("Float"),
        ascii("Negative"),
        ascii("Date"),
        ascii("A name longer than fourteen characters"),
        utf16(pair),
        QByteArray(1, char(0x14)) + bigEndian(0, 8) + bigEndian(0xFFFFFFFFFFFFFFFFull, 8),
        QByteArray(1, char(0x22)) + bigEndian(0x3FC00000, 4),
        QByteArray(1, char(0x13)) + bigEndian(quint64(-5), 8),
        QByteArray(1, char(0x33)) + bigEndian(0x40F5180000000000ull, 8),
        ascii("Same"),
    };
    // Three-byte offsets and two-byte references, sizes the helpers' defaults never produce.
    const auto read = PropertyList::parseDictionary(binary(objects, {.offsetSize = 3, .referenceSize = 2}));
    const QString longName = QStringLiteral("A name longer than fourteen characters");
    EXPECT_EQ(read, (QVariantMap{
                        {"LongName", longName},
                        {"Pair", pair},
                        {"Huge", QVariant::fromValue<quint64>(0xFFFFFFFFFFFFFFFFull)},
                        {"Float", 1.5},
                        {"Negative", qint64(-5)},
                        {"Date", referenceDate(86400)},
                        {"Same", longName},
                    }));
}

TEST(PropertyList, ReadsXmlFormsOtherWritersUse) {
    // With no plist element the dict itself is the root. A comment, an entity, CDATA, an empty
    // element, a hex integer and base64 spread over lines must all be read.
    const QByteArray document = R"(<?xml version="1.0"?>
<!-- written by hand -->
<dict>
  <key>Text</key><string>a &amp; b <![CDATA[<c>]]></string>
  <key>Empty</key><string/>
  <key>Hex</key><integer>0x1F</integer>
  <key>Negative</key><integer>-42</integer>
  <key>Date</key><date>2001-01-02T00:00:00Z</date>
  <key>Data</key><data>
    AAH/
  </data>
</dict>
)";
    EXPECT_EQ(PropertyList::parseDictionary(document), (QVariantMap{
                                                           {"Text", QStringLiteral("a & b <c>")},
                                                           {"Empty", QString()},
                                                           {"Hex", qint64(31)},
                                                           {"Negative", qint64(-42)},
                                                           {"Date", referenceDate(86400)},
                                                           {"Data", QByteArray("\x00\x01\xFF", 3)},
                                                       }));
}

TEST(PropertyList, RootThatIsNoDictionaryIsUnreadable) {
    // An array root is refused in both formats even when well formed, while an empty dictionary is
    // accepted.
    EXPECT_FALSE(PropertyList::parseDictionary(xml("<array><string>a</string></array>")));
    EXPECT_FALSE(PropertyList::parseDictionary(binary({array({1}), ascii("a")})));
    EXPECT_TRUE(PropertyList::parseDictionary(xml("<dict/>")));
}

// ---- Hostile documents ------------------------------------------------------------------

struct HostileCase {
    const char* description;
    QByteArray document;
};

// gtest prints a parameter through PrintTo, so a failing case is named by its description instead
// of its raw bytes.
void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.description;
}

class HostilePropertyList : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostilePropertyList, IsUnreadable) {
    const HostileCase c = GetParam();
    // A hostile document must give no dictionary; a crash, a hang or an escaping exception fails
    // the run instead.
    EXPECT_FALSE(PropertyList::parseDictionary(c.document)) << c.description;
}

// Some of these sizes: 8 to the 10th is 1,073,741,824 strings, and 317 × 317 = 100,489 values is
// past the bound that 315 × 315 = 99,225 stays under. Root 3 and reference 9 lie beyond the three
// objects. A UTF-16 length of 0x8000000000000001, doubled in 64-bit arithmetic, wraps to 2.
INSTANTIATE_TEST_SUITE_P(
    Binary, HostilePropertyList,
    ::testing::Values(
        HostileCase{"UTF-16 key holding U+0000",
                    binary({dictionary({1}, {2}), utf16(QStringLiteral("a") + QChar(0) + "b"), ascii("x")})},
        HostileCase{"UTF-16 value holding U+0000", withValue({utf16(QStringLiteral("x") + QChar(0))})},
        HostileCase{"ASCII key holding a NUL byte",
                    binary({dictionary({1}, {2}), ascii({"a\0b", 3}), ascii("x")})},
        HostileCase{"ASCII value holding a byte beyond ASCII", withValue({ascii("caf\xE9")})},
        HostileCase{"lone surrogate", withValue({utf16(QString(QChar(0xD800)) + "x")})},
        HostileCase{"a billion strings from shared references", sharedReferences(10, 8)},
        HostileCase{"shared references just past the value bound", sharedReferences(2, 317)},
        HostileCase{"array holding itself", withValue({array({2})})},
        HostileCase{"arrays nested 65 deep", binaryChain(65)},
        HostileCase{"arrays nested 100000 deep", binaryChain(100'000)},
        HostileCase{"reference to no object", withValue({array({9})})},
        HostileCase{"offset past the objects", withValue({ascii("x")}, {.badOffset = {{2, 40}}})},
        HostileCase{"offset into the header", withValue({ascii("x")}, {.badOffset = {{2, 3}}})},
        HostileCase{"object count overflowing the offset table",
                    withValue({ascii("x")}, {.objectCount = 0x4000000000000001ull})},
        HostileCase{"root beyond the objects", withValue({ascii("x")}, {.root = 3})},
        HostileCase{"string length beyond the file", withValue({marker(0x5, 0x7FFFFFFFFFFFFFFFull) + "x"})},
        HostileCase{"UTF-16 length doubling past the file", withValue({marker(0x6, 0x8000000000000001ull)})},
        HostileCase{"array length beyond the file", withValue({marker(0xA, 0x4000000000000000ull)})},
        HostileCase{"key that is no text",
                    binary({dictionary({1}, {1}), QByteArray(1, char(0x10)) + char(1)})},
        HostileCase{"object-reference size 0", withValue({ascii("x")}, {.referenceSize = 0})},
        HostileCase{"offset size 9", withValue({ascii("x")}, {.offsetSize = 9})},
        HostileCase{"unique identifier object", withValue({QByteArray(1, char(0x80)) + char(1)})},
        HostileCase{"set object", withValue({marker(0xC, 1) + char(1)})},
        HostileCase{"date that is not a number",
                    withValue({QByteArray(1, char(0x33)) + bigEndian(0x7FF8000000000001ull, 8)})},
        HostileCase{"header alone", QByteArray("bplist00")},
        HostileCase{"trailer cut short", withValue({ascii("x")}).chopped(1)}),
    CaseNames::ByDescription());

// Character references to U+0000 or a surrogate must be refused like the raw bytes, and each
// entity is ten of the one before. The 100,000 true elements plus their array and dictionary pass
// the value bound. 18446744073709551616 is one more than the largest unsigned 64-bit value.
INSTANTIATE_TEST_SUITE_P(
    Xml, HostilePropertyList,
    ::testing::Values(
        HostileCase{"character reference to U+0000 in a key", xml("<dict><key>a&#0;b</key><true/></dict>")},
        HostileCase{"NUL byte in a string",
                    xml(QByteArray("<dict><key>a</key><string>x\0y</string></dict>", 43))},
        HostileCase{"character reference to a surrogate",
                    xml("<dict><key>a</key><string>&#xD800;</string></dict>")},
        HostileCase{"entities expanding a billion times",
                    R"(<?xml version="1.0"?><!DOCTYPE plist [<!ENTITY a "aaaaaaaaaa">
<!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">
<!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;"><!ENTITY e "&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;">
]><plist><dict><key>k</key><string>&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;</string></dict></plist>)"},
        HostileCase{"arrays nested 65 deep", nestedXml(65)},
        HostileCase{"arrays nested 100000 deep", nestedXml(100'000)},
        HostileCase{
            "more values than the bound",
            xml("<dict><key>k</key><array>" + QByteArray("<true/>").repeated(100'000) + "</array></dict>")},
        HostileCase{"key without a value", xml("<dict><key>a</key></dict>")},
        HostileCase{"value without a key", xml("<dict><string>a</string></dict>")},
        HostileCase{"text between entries", xml("<dict>loose<key>a</key><true/></dict>")},
        HostileCase{"unknown element", xml("<dict><key>a</key><uid>1</uid></dict>")},
        HostileCase{"two values in the plist", xml("<dict/><dict/>")},
        HostileCase{"integer with trailing letters", xml("<dict><key>a</key><integer>12ab</integer></dict>")},
        HostileCase{"integer beyond 64 bits",
                    xml("<dict><key>a</key><integer>18446744073709551616</integer></dict>")},
        HostileCase{"data that is no base64", xml("<dict><key>a</key><data>***</data></dict>")},
        HostileCase{"unclosed document", QByteArray("<plist><dict><key>a</key><true/>")}),
    CaseNames::ByDescription());

TEST(PropertyList, SharedReferencesWithinTheBoundsAreRead) {
    // 315 × 315 strings: just under 100,000 values once expanded.
    const auto read = PropertyList::parseDictionary(sharedReferences(2, 315));
    ASSERT_TRUE(read);
    // The outer list holds the 315 references of the fan-out, and its last inner list ends in the
    // shared string.
    const QVariantList outer = read->value("k").toList();
    ASSERT_EQ(outer.size(), 315);
    EXPECT_EQ(outer.back().toList().back(), QStringLiteral("laugh"));
    // 63 levels are read in both formats while 65 are refused, so the depth bound lies between
    // them.
    EXPECT_TRUE(PropertyList::parseDictionary(binaryChain(63)));
    EXPECT_TRUE(PropertyList::parseDictionary(nestedXml(63)));
}

// ---- Files ----------------------------------------------------------------------------

TEST(PropertyList, FileBeyondEightMebibytesIsUnreadable) {
    TemporaryFolder folder;
    const QByteArray head = xml("<dict><key>a</key><true/></dict>");
    // 8 << 20 is 8,388,608 bytes: a file of exactly that size must be read, and one a byte larger
    // must not.
    for (const qint64 size : {qint64(8 << 20), qint64(8 << 20) + 1}) {
        const QString path = folder.filePath(QString::number(size));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Spaces after the closing tag pad the file to size without changing what it holds.
        file.write(head + QByteArray(size - head.size(), ' '));
        file.close();
        EXPECT_EQ(PropertyList::readDictionary(path).has_value(), size == (8 << 20)) << size;
    }
}

// A small file must cost a small amount of memory: run the read in a child whose address
// space has room for the file, but not for a buffer of the largest size allowed.
TEST(PropertyList, SmallFileIsReadWithoutReservingTheLargestSize) {
    TemporaryFolder folder;
    const QString path = folder.filePath("Info.plist");
    PropertyList::writeXml({{"CFBundleIdentifier", QStringLiteral("labs.kelvo.audio")}}, path);
    ASSERT_TRUE(PropertyList::readDictionary(path)); // settles the allocator before measuring

    // The limit is set in a forked child so it cannot starve this process; _exit reports the
    // result without running this process's cleanup.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        long pages = 0;
        // The first field of statm is the whole virtual size of the process in pages.
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        // The room is the current size plus 4 MiB. For example, 50,000 pages of 4,096 bytes give
        // 204,800,000 bytes, plus 4,194,304. A buffer of the 8 MiB largest size no longer fits.
        const rlim_t room = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (4 << 20);
        const rlimit limit{room, room};
        // Exit code 2 means the limit could not be measured or set, 3 a wrong or missing value,
        // and 4 an exception such as a failed allocation.
        if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(2);
        try {
            const auto info = PropertyList::readDictionary(path);
            ::_exit(info && PropertyList::stringValue(*info, "CFBundleIdentifier") == "labs.kelvo.audio" ? 0
                                                                                                         : 3);
        } catch (...) {
            ::_exit(4);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal fails here, with the signal's number shown.
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
