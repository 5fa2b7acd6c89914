// The dependency file's two readers, as the bundle manager picks them, and the names and
// hashes of the bundle system.
#include <gtest/gtest.h>

#include <sstream>

#include "BundleFixture.h"
#include "bundles/AssetBundleDataReader.h"
#include "bundles/HashUtil.h"
#include "engine/core/Errors.h"
#include "pipeline/DepFileWriter.h"

using namespace bundletest;
using pipeline::DepForm;
using pipeline::DepRecord;

namespace {

// Writes sample records through DepFileWriter in the text or the binary form, or spells out bytes
// by hand, and feeds them as string streams to the two readers. Well-formed input must give the
// same records from either form; malformed input must throw and leave only the records that were
// complete before the fault. ReadAsManager lets a bundle manager choose the reader type and then
// repeats the read into a reader the test owns, and ExpectSample checks such a reader against
// Sample. The last tests check lookup names, SHA-1 hashes and the path resolver, which need no
// dependency file.
std::vector<DepRecord> Sample()
{
    return {
        {"Assets/UI/Common Atlas.png", "ui_common.ab", "common", "h1", 1, {}},
        {"Assets\\Models\\Truck Red.entity", "truck.ab", "truck", "h2", 2, {"ui_common.ab", "wheels.ab"}},
        {"Assets/Models/Wheels.entity", "wheels.ab", "wheels", "h3", 4, {"ui_common.ab"}},
    };
}

std::string Str(const std::vector<unsigned char>& b) { return std::string(b.begin(), b.end()); }

// The reader the bundle manager would make for these bytes (null when it makes none).
std::unique_ptr<AssetBundleDataReader> ReadAsManager(const std::string& bytes)
{
    auto go = engine::Entity::Create("m");
    auto m = go->AddComponent<AssetBundleManager>();
    std::istringstream in(bytes);
    bool called = false;
    // The flag is checked right after this call, so with a stream Init must call back before it
    // returns, even for bytes that give no reader.
    m->Init(in, [&] { called = true; });
    EXPECT_TRUE(called);
    if (!m->depInfoReader()) return nullptr;
    // Re-read into a reader the test owns, through the same type.
    std::unique_ptr<AssetBundleDataReader> copy;
    // The binary reader derives from AssetBundleDataReader, so the question has to be asked of the
    // derived type; a cast to the base would succeed for both.
    if (dynamic_cast<AssetBundleDataBinaryReader*>(m->depInfoReader()))
        copy = std::make_unique<AssetBundleDataBinaryReader>();
    else
        copy = std::make_unique<AssetBundleDataReader>();
    std::istringstream again(bytes);
    // A refused file leaves the reader as far as it got, and that is what callers check: ABDX
    // comes back as an empty reader, not as an exception.
    try {
        copy->Read(again);
    } catch (const std::exception&) {
    }
    return copy;
}

void ExpectSample(const AssetBundleDataReader& r)
{
    // A failed ASSERT returns from this helper only; the calling test goes on with its next
    // statement.
    ASSERT_EQ(r.size(), 3u);
    // File order, not dependency order: truck.ab stays ahead of wheels.ab although it depends on
    // it.
    EXPECT_EQ(r.fullNames(), (std::vector<std::string>{"ui_common.ab", "truck.ab", "wheels.ab"}));
    auto truck = r.GetAssetBundleInfo("truck.ab");
    ASSERT_TRUE(truck);
    // The debug name keeps its backslashes and capitals; conversion belongs to the lookups, not to
    // the stored text.
    EXPECT_EQ(truck->debugName, "Assets\\Models\\Truck Red.entity");
    EXPECT_EQ(truck->shortName, "truck");
    EXPECT_EQ(truck->hash, "h2");
    EXPECT_EQ(truck->compositeType, AssetBundleExportType::Root);
    EXPECT_EQ(truck->dependencies, (std::vector<std::string>{"ui_common.ab", "wheels.ab"}));
    // Read stores the dependencies as names. The links in dependList are made later, by Analyze.
    EXPECT_FALSE(truck->isAnalyzed);
    EXPECT_TRUE(truck->dependList.empty());
    ASSERT_TRUE(r.GetFullName("wheels"));
    EXPECT_EQ(*r.GetFullName("wheels"), "wheels.ab");
    // The type numbers in Sample map to the enum: 2 reads as Root, 4 as Standalone.
    EXPECT_EQ(r.GetAssetBundleInfo("wheels.ab")->compositeType, AssetBundleExportType::Standalone);
}

}  // namespace

TEST(DepFile, BothFormsReadTheSameRecordsAndTheManagerPicksTheReaderByTheFourthCharacter)
{
    for (auto form : {DepForm::Text, DepForm::Binary}) {
        SCOPED_TRACE(form == DepForm::Text ? "text" : "binary");
        auto bytes = Str(pipeline::DepFileWriter::Write(Sample(), form));
        auto r = ReadAsManager(bytes);
        ASSERT_TRUE(r);
        // Compared as two booleans, so the text form fails as well if it is given the binary
        // reader.
        EXPECT_EQ(dynamic_cast<AssetBundleDataBinaryReader*>(r.get()) != nullptr, form == DepForm::Binary);
        ExpectSample(*r);
    }
}

TEST(DepFile, LookupsByShortNameAndAssetPathIgnoreCaseAndSeparators)
{
    AssetBundleDataReader r;
    std::istringstream in(Str(pipeline::DepFileWriter::Write(Sample(), DepForm::Text)));
    r.Read(in);
    // The part after the last "/" is the short name.
    ASSERT_TRUE(r.GetAssetBundleInfoByShortName("ui/common"));
    EXPECT_EQ(r.GetAssetBundleInfoByShortName("ui/common")->fullName, "ui_common.ab");
    EXPECT_FALSE(r.GetAssetBundleInfoByShortName("ui/nothing"));
    // Asset paths match whatever their case and separators, once converted.
    auto byPath = r.GetAssetBundleDataByAssetPath(HashUtil::ConvertToABName("assets/models/TRUCK RED.entity"));
    ASSERT_TRUE(byPath);
    EXPECT_EQ(byPath->fullName, "truck.ab");
    // The truck's path converts to "assets.models.truck_red.entity", so this key, which lacks
    // "_red", must miss.
    EXPECT_FALSE(r.GetAssetBundleDataByAssetPath("assets.models.truck.entity"));
    EXPECT_FALSE(r.GetAssetBundleInfo("missing.ab"));
    EXPECT_FALSE(r.GetFullName("missing"));
}

TEST(DepFile, FirstShortNameWinsAndALaterFullNameReplacesInPlace)
{
    for (auto form : {DepForm::Text, DepForm::Binary}) {
        // The first two records share a short name and the third repeats the first one's full
        // name. "same" must stay with one.ab, the first to claim it, while one.ab takes its data
        // from the third record (debug name "c", hash "3") and keeps its place ahead of two.ab,
        // leaving two full names, not three.
        std::vector<DepRecord> recs = {
            {"a", "one.ab", "same", "1", 1, {}},
            {"b", "two.ab", "same", "2", 1, {}},
            {"c", "one.ab", "other", "3", 3, {"two.ab"}},
        };
        std::unique_ptr<AssetBundleDataReader> r = form == DepForm::Text
                                                       ? std::make_unique<AssetBundleDataReader>()
                                                       : std::make_unique<AssetBundleDataBinaryReader>();
        std::istringstream in(Str(pipeline::DepFileWriter::Write(recs, form)));
        r->Read(in);
        EXPECT_EQ(*r->GetFullName("same"), "one.ab");
        EXPECT_EQ(r->fullNames(), (std::vector<std::string>{"one.ab", "two.ab"}));
        EXPECT_EQ(r->GetAssetBundleInfo("one.ab")->debugName, "c");
        EXPECT_EQ(r->GetAssetBundleInfo("one.ab")->hash, "3");
    }
}

TEST(DepFile, TextFormDetails)
{
    // A text record is one line each for debug name, full name, short name, hash, type and
    // dependency count, then that many dependency lines and a separator line. Numbers may carry
    // spaces or a plus sign, as " 1 " and "+3" do here.
    struct Case {
        const char* name;
        // The byte-order mark stands in a literal of its own because a hex escape takes all the
        // hex digits after it: joined to "ABDT" it would swallow A, B and D.
        std::string text;
        std::vector<std::string> fullNames;
    } cases[] = {
        {"count 0 then the separator",
         "ABDT\r\nd1\r\nf1\r\ns1\r\nh\r\n 1 \r\n0\r\n---\r\nd2\r\nf2\r\ns2\r\nh\r\n+3\r\n1\r\nf1\r\n---\r\n",
         {"f1", "f2"}},
        {"an empty line ends the records",
         "ABDT\r\nd1\r\nf1\r\ns1\r\nh\r\n1\r\n0\r\n---\r\n\r\nd2\r\nf2\r\ns2\r\nh\r\n1\r\n0\r\n",
         {"f1"}},
        {"a byte-order mark",
         "\xEF\xBB\xBF"
         "ABDT\r\nd1\r\nf1\r\ns1\r\nh\r\n1\r\n0\r\n",
         {"f1"}},
        {"LF line ends keep the first record whole", "ABDT\nd1\nf1\ns1\nh\n1\n0\n-\n", {"f1"}},
        {"CR line ends", "ABDT\rd1\rf1\rs1\rh\r1\r0\r-\r", {"f1"}},
        {"no final separator", "ABDT\r\nd1\r\nf1\r\ns1\r\nh\r\n1\r\n0", {"f1"}},
        {"ABDX is not the text form", "ABDX\r\nd1\r\nf1\r\ns1\r\nh\r\n1\r\n0\r\n", {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        AssetBundleDataReader r;
        std::istringstream in(c.text);
        r.Read(in);
        EXPECT_EQ(r.fullNames(), c.fullNames);
        // The ABDX case reads no records, so the lookup would give null and must not be
        // dereferenced.
        if (!c.fullNames.empty()) {
            EXPECT_EQ(r.GetAssetBundleInfo("f1")->debugName, "d1");
        }
    }
}

TEST(DepFile, MalformedTextKeepsTheRecordsReadBeforeTheFault)
{
    struct Case {
        const char* name;
        std::string tail;
    } cases[] = {
        {"type not a number", "d2\r\nf2\r\ns2\r\nh\r\nRoot\r\n0\r\n"},
        {"count not a number", "d2\r\nf2\r\ns2\r\nh\r\n1\r\n1x\r\n"},
        {"count too large", "d2\r\nf2\r\ns2\r\nh\r\n1\r\n99999999999\r\n"},
        {"negative count", "d2\r\nf2\r\ns2\r\nh\r\n1\r\n-1\r\n"},
        {"ends inside a record", "d2\r\nf2\r\n"},
        {"dependencies cut off", "d2\r\nf2\r\ns2\r\nh\r\n1\r\n3\r\nf1\r\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        AssetBundleDataReader r;
        // One whole record, f1, goes ahead of each faulty tail. The separator here has two
        // hyphens, where other cases use three or one.
        std::istringstream in("ABDT\r\nd1\r\nf1\r\ns1\r\nh\r\n1\r\n0\r\n--\r\n" + c.tail);
        EXPECT_THROW(r.Read(in), engine::Exception);
        // A record joins the reader only once it is complete, so f2 is absent even where its names
        // were read before the fault.
        EXPECT_EQ(r.fullNames(), (std::vector<std::string>{"f1"}));
    }
}

TEST(DepFile, MalformedBinaryIsRefusedWithoutSizingForWhatItClaims)
{
    auto good = pipeline::DepFileWriter::Write(Sample(), DepForm::Binary);
    // Every cut inside the records fails, keeping the records before the cut.
    std::size_t firstRecordEnd = 0;
    // The cuts stop above 8, the length of the 4-byte mark plus the 4-byte table size.
    for (std::size_t cut = good.size() - 1; cut > 8; --cut) {
        AssetBundleDataBinaryReader r;
        std::istringstream in(std::string(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)));
        try {
            r.Read(in);
            // Cuts shrink and each clean one overwrites the last, so the variable ends as the
            // shortest cut that read without an exception.
            firstRecordEnd = cut;  // a cut at a record boundary reads cleanly
        } catch (const engine::Exception&) {
            // Even the longest cut loses the last byte of the third record, so at most two can be
            // complete.
            EXPECT_LT(r.size(), 3u);
        }
    }
    // Guards the loop itself: were each cut to throw, the boundary case would have gone untested.
    EXPECT_GT(firstRecordEnd, 0u);

    // Builds the string byte by byte so that zero bytes count; a plain literal would end at its
    // first zero when converted to std::string.
    auto raw = [](std::initializer_list<int> bytes) {
        std::string s;
        for (int b : bytes) s.push_back(static_cast<char>(b));
        return s;
    };
    struct Case {
        const char* name;
        // Integers are four bytes, lowest first, and string lengths come in 7-bit groups, lowest
        // first, with the top bit set on all but the last. FF FF FF FF 07 is thus 28 one bits plus
        // 7 << 28, or 2147483647. The index case asks for entry 5 of a one-entry table, and the
        // last case claims 0x0FFFFFFF dependencies with no bytes after it.
        std::string bytes;
    } cases[] = {
        {"a table of two billion entries", "ABDB" + raw({0xFF, 0xFF, 0xFF, 0x7F})},
        {"a negative table size", "ABDB" + raw({0xFF, 0xFF, 0xFF, 0xFF})},
        {"a string claiming 2 GiB", "ABDB" + raw({1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x07})},
        {"a length of six 7-bit groups", "ABDB" + raw({1, 0, 0, 0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01})},
        {"an index out of range",
         "ABDB" + raw({1, 0, 0, 0, 1, 'f', 1, 'd', 5, 0, 0, 0, 1, 's', 0, 1, 0, 0, 0, 0, 0, 0, 0})},
        {"a dependency count past the end",
         "ABDB" + raw({1, 0, 0, 0, 1, 'f', 1, 'd', 0, 0, 0, 0, 1, 's', 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x0F})},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        AssetBundleDataBinaryReader r;
        std::istringstream in(c.bytes);
        EXPECT_THROW(r.Read(in), engine::Exception);
        EXPECT_EQ(r.size(), 0u);
    }
}

TEST(DepFile, ALargeBinaryFileReadsWholeAndAnAmplificationIsRefused)
{
    // 3,000 bundles of 100 dependencies each, named by 100-byte paths: about 1.7 MB.
    auto name = [](int i) {
        // Adding 10000 keeps the number at five digits for each i below 3000, so the names are all
        // 100 bytes long.
        return "assets/environment/roadside_props/highway_furniture/set_01/variant_a/lod_0/prop_" +
               std::to_string(10000 + i) + "_mesh.entity.ab";
    };
    std::vector<DepRecord> records;
    for (int i = 0; i < 3000; ++i) {
        DepRecord r{"Assets/P" + std::to_string(i) + ".entity",
                    name(i),
                    "prop_" + std::to_string(i),
                    HashUtil::Get(name(i)),
                    1,
                    {}};
        // The offsets run from 29 to 2900, all different and below 3000, so a bundle neither
        // repeats a dependency nor names itself.
        for (int d = 1; d <= 100; ++d) r.dependencies.push_back(name((i + d * 29) % 3000));
        records.push_back(std::move(r));
    }
    // 300,000 dependencies of 100 bytes stand for 30 MB of names in a file of about 1.7 MB. The
    // reader's limit on expansion has to let this ratio through.
    auto large = Str(pipeline::DepFileWriter::Write(records, DepForm::Binary));
    ASSERT_EQ(name(0).size(), 100u);
    ASSERT_GT(large.size(), 1700000u);
    AssetBundleDataBinaryReader r;
    std::istringstream in(large);
    ASSERT_NO_THROW(r.Read(in));
    ASSERT_EQ(r.size(), 3000u);
    EXPECT_EQ(r.GetAssetBundleInfo(name(2999))->dependencies.size(), 100u);
    // The last dependency, d = 100, is (2999 + 2900) % 3000 = 2899.
    EXPECT_EQ(r.GetAssetBundleInfo(name(2999))->dependencies.back(), name((2999 + 100 * 29) % 3000));

    // One long text named over and over: a 120 kB file that would mean 500 MB of names.
    auto int32 = [](std::int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto text = [](const std::string& s) {
        std::string out;
        // For 100,000 bytes the loop writes A0 and 8D, and the last line adds the remaining 100000
        // >> 14 = 6. The shift there comes from the number of groups already written, since n is
        // gone by then.
        for (auto n = s.size(); n > 0x7F; n >>= 7) out.push_back(static_cast<char>(0x80 | (n & 0x7F)));
        out.push_back(static_cast<char>(s.size() >> (7 * out.size())));
        return out + s;
    };
    // The table holds two texts: entry 0 is the record's own name, entry 1 the long one that all
    // 5,000 dependencies point to.
    std::string bomb = "ABDB" + int32(2) + text("f.ab") + text(std::string(100000, 'n'));
    bomb += text("d") + int32(0) + text("s") + text("") + int32(1) + int32(5000);
    for (int i = 0; i < 5000; ++i) bomb += int32(1);
    AssetBundleDataBinaryReader refused;
    std::istringstream bombIn(bomb);
    // Asks for FormatException, not just the base class, so the file must be refused for its
    // content.
    EXPECT_THROW(refused.Read(bombIn), engine::FormatException);
    EXPECT_EQ(refused.size(), 0u);
}

TEST(DepFile, HeadersTheManagerRefusesOrAcceptsEmpty)
{
    // Exactly "ABDB": too short for the manager; the binary reader itself reads nothing.
    EXPECT_FALSE(ReadAsManager("ABDB"));
    AssetBundleDataBinaryReader direct;
    std::istringstream in("ABDB");
    direct.Read(in);
    EXPECT_EQ(direct.size(), 0u);
    // ABDX goes to the binary reader, which refuses it: an empty reader.
    auto x = ReadAsManager("ABDX\r\nd\r\nf\r\ns\r\nh\r\n1\r\n0\r\n");
    ASSERT_TRUE(x);
    EXPECT_TRUE(dynamic_cast<AssetBundleDataBinaryReader*>(x.get()));
    EXPECT_EQ(x->size(), 0u);
    EXPECT_FALSE(x->GetAssetBundleInfo("f"));
    // Not "ABD" at all: no reader.
    EXPECT_FALSE(ReadAsManager("XYZT and more"));
}

TEST(DepFile, TheFormIsToldFromTheFirstBytesAndTheStreamIsLeftAtItsStart)
{
    using Form = DependencyFileForm;
    const std::string bom = "\xEF\xBB\xBF";
    // The forms turn on length as well as content: after a byte-order mark, "ABD" makes six bytes
    // and is Unrecognised, while "AB" makes five and is None. The mark is accepted before the text
    // form but not before the binary one.
    const struct {
        std::string bytes;
        Form form;
    } cases[] = {
        {"ABDT\r\n", Form::Text},
        {bom + "ABDT\r\n", Form::Text},
        {"ABDB\x01", Form::Binary},
        {"ABDB", Form::None},  // 4 bytes are too few
        {bom + "ABDB\x01", Form::Unrecognised},
        {"ABDX\r\n", Form::Unrecognised},
        {bom + "ABD", Form::Unrecognised},
        {bom + "AB", Form::None},
        {"XYZT and more", Form::None},
        {"", Form::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::istringstream in(c.bytes);
        // For the empty string this read also sets the end and fail flags, so the checks below
        // require the detector to clear them as well as to rewind.
        in.get();  // the detector looks from the start wherever the stream stands
        EXPECT_EQ(DetectDependencyFileForm(in), c.form);
        EXPECT_EQ(in.tellg(), 0);
        EXPECT_TRUE(in.good());
    }
}

TEST(DepFile, AnalyzeLinksDependenciesDepthFirstAndStopsAtCycles)
{
    // a.ab and b.ab name each other, so a walk without a stop would not end; missing.ab has no
    // record.
    std::vector<DepRecord> recs = {
        {"a", "a.ab", "a", "", 1, {"b.ab", "missing.ab"}},
        {"b", "b.ab", "b", "", 1, {"a.ab"}},
    };
    AssetBundleDataReader r;
    std::istringstream in(Str(pipeline::DepFileWriter::Write(recs, DepForm::Text)));
    r.Read(in);
    r.Analyze();
    auto a = r.GetAssetBundleInfo("a.ab");
    auto b = r.GetAssetBundleInfo("b.ab");
    EXPECT_TRUE(a->isAnalyzed);
    ASSERT_EQ(a->dependList.size(), 2u);
    EXPECT_EQ(a->dependList[0], b);
    // An unknown dependency leaves a null entry, not a gap, so dependList must be checked before
    // use.
    EXPECT_EQ(a->dependList[1], nullptr);
    EXPECT_EQ(b->dependList[0], a);
}

TEST(DepFile, WriterRefusesWhatTheTextFormCannotCarry)
{
    // In the text form an empty line ends the records, so an empty debug name would hide its
    // record and those after it.
    EXPECT_THROW(pipeline::DepFileWriter::Write({{"", "f", "s", "", 1, {}}}, DepForm::Text), engine::ArgumentException);
    // A line break inside a field would become an extra line and shift the fields that follow.
    EXPECT_THROW(pipeline::DepFileWriter::Write({{"d", "f\r\nx", "s", "", 1, {}}}, DepForm::Text),
                 engine::ArgumentException);
    // The binary form carries an empty debug name.
    AssetBundleDataBinaryReader r;
    std::istringstream in(Str(pipeline::DepFileWriter::Write({{"", "f", "s", "", 1, {}}}, DepForm::Binary)));
    r.Read(in);
    EXPECT_EQ(r.size(), 1u);
}

TEST(HashUtil, NamesAndHashes)
{
    EXPECT_EQ(HashUtil::ConvertToABName("Art\\Road Signs/Sign A.mdl"), "art.road_signs.sign_a.mdl");
    const unsigned char bytes[] = {0x0A, 0xFF};
    EXPECT_EQ(HashUtil::ToHexString(bytes), "0aff");
    EXPECT_EQ(HashUtil::ToHexString({}), "");
    EXPECT_EQ(HashUtil::Get("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    const unsigned char abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(HashUtil::Get(std::span<const unsigned char>(abc)), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // Hashing starts where the stream stands: the two reads skip "xx" and leave "abc".
    std::istringstream s("xxabc");
    s.get();
    s.get();
    EXPECT_EQ(HashUtil::Get(s), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(HashUtil::Get(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(AssetBundleManager::ConvertToABName("A B\\c"), "a_b.c");
    EXPECT_EQ(ExportTypeName(2), "Root");
    // A number with no named type is shown as its digits.
    EXPECT_EQ(ExportTypeName(9), "9");
}

TEST(HashUtil, LookupNamesLowerCaseEveryLetterOneForOne)
{
    struct Case {
        // The last case uses octal escapes because they end after three digits, so the B after
        // \377 stays a letter; a hex escape would absorb it.
        const char* path;
        const char* lookup;
    } cases[] = {
        {"Assets/Straßen Schilder/ÄÖÜ.entity", "assets.straßen_schilder.äöü.entity"},
        {"ΣΟΦΊΑ/Ψ", "σοφία.ψ"},                    // no final sigma: one letter for one
        {"İSTANBUL", "istanbul"},                  // the invariant "i", not a dotted pair
        {"ＡＢＣ ǅ Ǳ", "ａｂｃ_ǆ_ǳ"},              // full-width and title-case letters
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // beyond the first plane
        {"A\377B\303", "a\377b\303"},              // bytes that are not UTF-8 stay as they are
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(HashUtil::ConvertToABName(c.path), c.lookup);
    }
}

TEST_F(BundleFixture, PathResolverPlaces)
{
    AssetBundlePathResolver r;
    // Constructing a resolver makes it the shared instance.
    EXPECT_EQ(AssetBundlePathResolver::instance.get(), &r);
    EXPECT_EQ(r.GetBundleSourceFile("dep.all", true), "jar:file://" + apk.string() + "!/assets/AssetBundles/dep.all");
    EXPECT_EQ(r.GetBundleSourceFile("x.ab", false), (DataDir() / "AssetBundles" / "x.ab").string());
    // Must come before BundleCacheDir, which creates the directory; asking for a source file does
    // not.
    EXPECT_FALSE(fs::exists(persistent / "AssetBundles"));
    EXPECT_EQ(r.BundleCacheDir(), (persistent / "AssetBundles").string());
    EXPECT_TRUE(fs::is_directory(persistent / "AssetBundles"));
}
