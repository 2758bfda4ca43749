/*
 * Mutates libFuzzer inputs made of a fixed-size header followed by a zip package, so that most
 * edits land inside the package's XML parts and the zip stays valid. mutatePackageInput unpacks
 * the zip into parts and leaves out folders and ignored parts. It then picks a part, with extra
 * weight on the sheet, and applies a markup edit guided by a small tag scanner (scanTags,
 * attributesOf, elementSpan), a libFuzzer byte mutation of one window of the part, or the removal
 * of the part. The parts are then repacked without compression behind the untouched header.
 * crossPackageInputs splices an element, or a whole part, from a second input into the matching
 * part. Every random choice comes from one minstd_rand seeded with libFuzzer's seed, and when
 * unpacking or packing fails, mutatePackageInput falls back to plain LLVMFuzzerMutate over the
 * whole input.
 */
#include "package_mutator.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

// libFuzzer's built-in byte mutator; it edits `data` in place, keeping it within `maxSize`, and
// returns the new size.
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace jov::fuzz {

namespace {

// One zip entry: its path inside the package and its uncompressed contents.
struct Part {
    std::string name;
    std::string bytes;
};

using Rng = std::minstd_rand;

// Values the readers treat specially: cell references at and past the sheet's limits,
// counts around the integer limits, every value type of both formats, relationship targets.
constexpr std::array<std::string_view, 62> kValues = {
    "",
    "0",
    "1",
    "-1",
    "2",
    "A1",
    "A0",
    "B2",
    "$A$1",
    "XFD1",
    "XFE1",
    "A1048576",
    "A1048577",
    "XFD1048576",
    "ZZZZZZZZZZZZ1",
    "A99999999999999999999",
    "A1:XFD1048576",
    "B1:A1",
    "1048575",
    "1048576",
    "1048577",
    "16384",
    "16385",
    "2147483647",
    "2147483648",
    "-2147483648",
    "4294967296",
    "9223372036854775807",
    "1000000000",
    "1e9",
    "1E-006",
    "-0",
    "NaN",
    "inf",
    "1.5",
    " 7 ",
    "s",
    "n",
    "str",
    "inlineStr",
    "b",
    "e",
    "d",
    "true",
    "float",
    "string",
    "date",
    "time",
    "boolean",
    "percentage",
    "currency",
    "2024-03-05",
    "2024-03-05T12:30:00",
    "PT12H30M05.5S",
    "yyyy-mm-dd",
    "[h]:mm;@",
    "rId1",
    "rId2",
    "worksheets/sheet1.xml",
    "/xl/worksheets/sheet1.xml",
    "../../x.xml",
    "External",
};

// Attribute names used by the add-attribute edit; the array size must equal the number of entries.
constexpr std::array<std::string_view, 27> kAttributes = {
    "r",
    "t",
    "s",
    "ref",
    "numFmtId",
    "formatCode",
    "activeTab",
    "date1904",
    "Id",
    "Type",
    "Target",
    "TargetMode",
    "name",
    "r:id",
    "table:name",
    "table:number-rows-repeated",
    "table:number-columns-repeated",
    "table:number-columns-spanned",
    "office:value-type",
    "office:value",
    "office:date-value",
    "office:time-value",
    "office:boolean-value",
    "office:string-value",
    "calcext:value-type",
    "text:c",
    "config:name",
};

// Element names used by the rename edit.
constexpr std::array<std::string_view, 37> kElements = {
    "c",
    "row",
    "v",
    "f",
    "is",
    "t",
    "r",
    "rPh",
    "si",
    "sst",
    "sheetData",
    "dimension",
    "worksheet",
    "sheet",
    "sheets",
    "workbook",
    "workbookView",
    "workbookPr",
    "numFmt",
    "numFmts",
    "cellXfs",
    "xf",
    "Relationship",
    "table:table",
    "table:table-row",
    "table:table-cell",
    "table:covered-table-cell",
    "table:table-column",
    "text:p",
    "text:h",
    "text:s",
    "text:tab",
    "text:line-break",
    "text:span",
    "office:annotation",
    "config:config-item",
    "config:config-item-set",
};

// Typical pieces of each part: cells with and without a place, rows, texts, formats,
// sheets, relationships, repeated rows and cells.
constexpr std::array<std::string_view, 34> kSnippets = {
    "<c><v>1</v></c>",
    "<c t=\"s\"><v>0</v></c>",
    "<c t=\"inlineStr\"><is><t>x</t></is></c>",
    "<c r=\"A1\"><v>1</v></c>",
    "<c r=\"XFD1048576\"><v>1</v></c>",
    "<c s=\"1\"><v>45356.5</v></c>",
    "<c t=\"b\"><v>1</v></c>",
    "<c t=\"d\"><v>2024-03-05T12:00:00</v></c>",
    "<row><c><v>1</v></c></row>",
    "<row r=\"1\"><c r=\"A1\" t=\"str\"><v>a</v></c></row>",
    "<row r=\"1048576\"><c><v>1</v></c></row>",
    "<row/>",
    "<dimension ref=\"A1:XFD1048576\"/>",
    "<si><t>x</t></si>",
    "<si><r><t>a</t></r><rPh><t>b</t></rPh></si>",
    "<t xml:space=\"preserve\"> x </t>",
    "<numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy hh:mm\"/>",
    "<cellXfs><xf numFmtId=\"14\"/></cellXfs>",
    "<xf numFmtId=\"22\"/>",
    "<sheet name=\"S\" sheetId=\"2\" r:id=\"rId1\"/>",
    "<workbookView activeTab=\"1\"/>",
    "<workbookPr date1904=\"1\"/>",
    "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>",
    "<table:table table:name=\"T\"><table:table-row><table:table-cell/></table:table-row>"
    "</table:table>",
    "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"1\"/>"
    "</table:table-row>",
    "<table:table-row table:number-rows-repeated=\"1048576\"><table:table-cell/>"
    "</table:table-row>",
    "<table:table-cell table:number-columns-repeated=\"16384\"><text:p>x</text:p>"
    "</table:table-cell>",
    "<table:table-cell table:number-columns-spanned=\"3\" office:value-type=\"string\">"
    "<text:p>a<text:s text:c=\"3\"/>b</text:p></table:table-cell>",
    "<table:covered-table-cell/>",
    "<table:table-cell office:value-type=\"date\" office:date-value=\"2024-03-05T12:00:00\"/>",
    "<table:table-cell office:value-type=\"time\" office:time-value=\"PT12H30M00S\"/>",
    "<text:p>a<text:tab/>b<text:line-break/>c</text:p>",
    "<office:annotation><text:p>n</text:p></office:annotation>",
    "<config:config-item config:name=\"ActiveTable\" config:type=\"string\">T</config:"
    "config-item>",
};

// Chooses an entry by taking the generator's value modulo the array size.
template <typename Array> std::string_view pick(const Array& a, Rng& rng) {
    return a[rng() % a.size()];
}

// Tags of kind Other (comments, CDATA, declarations and processing instructions) are given no
// name. `name` is a view into the scanned text, so it becomes invalid once that text is edited.
struct Tag {
    enum Kind { Start, End, Empty, Other };
    size_t begin = 0, end = 0; // [begin, end) holds "<...>"
    Kind kind = Other;
    std::string_view name;
    size_t match = 0; // of a Start: its End's index, or npos
};

struct Attr {
    size_t begin = 0, end = 0;           // ` name="value"` with its leading blank
    size_t valueBegin = 0, valueEnd = 0; // inside the quotes
};

// The four whitespace characters allowed in XML markup.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The tags of `xml` in order, with each start tag matched to its end tag.
std::vector<Tag> scanTags(std::string_view xml) {
    // Each '<' starts a tag; scanning goes on after that tag's end, so text between tags is
    // skipped.
    std::vector<Tag> tags;
    size_t i = 0;
    while ((i = xml.find('<', i)) != std::string_view::npos) {
        Tag tag;
        tag.begin = i;
        size_t end;
        // Comments and CDATA end at their own terminator, chosen by the third character ('-' for a
        // comment); if the terminator is missing, scanning stops and the rest yields no tags.
        if (xml.substr(i, 4) == "<!--" || xml.substr(i, 9) == "<![CDATA[") {
            end = xml.find(xml[i + 2] == '-' ? "-->" : "]]>", i);
            if (end == std::string_view::npos)
                break;
            end += 3;
        } else {
            // Quote tracking keeps a '>' inside an attribute value from ending the tag; a tag that
            // is never closed stops the scan.
            char quote = 0;
            for (end = i + 1; end < xml.size(); ++end) {
                const char c = xml[end];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            if (end >= xml.size())
                break;
            ++end;
            const char first = i + 1 < end ? xml[i + 1] : '>';
            // Kinds are read from the text: "<?" or "<!" gives Other, "</" gives End, a closing
            // "/>" gives Empty (as in "<row/>"), and anything else gives Start.
            if (first == '?' || first == '!')
                tag.kind = Tag::Other;
            else if (first == '/')
                tag.kind = Tag::End;
            else if (xml[end - 2] == '/')
                tag.kind = Tag::Empty;
            else
                tag.kind = Tag::Start;
            if (tag.kind != Tag::Other) {
                // The name starts after "<" or "</" and runs to a blank, a '/' or a '>', so `<c
                // r="A1">` gives the name "c".
                size_t n = i + (tag.kind == Tag::End ? 2 : 1);
                size_t e = n;
                while (e < end && !isBlank(xml[e]) && xml[e] != '/' && xml[e] != '>')
                    ++e;
                tag.name = xml.substr(n, e - n);
            }
        }
        tag.end = end;
        tags.push_back(tag);
        i = end;
    }
    // Starts are kept on a stack. An end tag is matched only to the innermost open start, and only
    // when the names agree; a mismatched end tag changes nothing, so its start and any start below
    // it can stay unmatched with npos.
    std::vector<size_t> open;
    for (size_t k = 0; k < tags.size(); ++k) {
        tags[k].match = std::string_view::npos;
        if (tags[k].kind == Tag::Start) {
            open.push_back(k);
        } else if (tags[k].kind == Tag::End && !open.empty() &&
                   tags[open.back()].name == tags[k].name) {
            tags[open.back()].match = k;
            open.pop_back();
        }
    }
    return tags;
}

// Attributes are scanned from the end of the name to just before ">" or "/>". Each span starts at
// its leading blank, so `<c r="A1" t="s">` yields ` r="A1"` and ` t="s"`, and erasing a span
// leaves the tag well formed.
std::vector<Attr> attributesOf(std::string_view xml, const Tag& tag) {
    std::vector<Attr> attrs;
    if (tag.kind != Tag::Start && tag.kind != Tag::Empty)
        return attrs;
    size_t i = tag.begin + 1 + tag.name.size();
    const size_t stop = tag.end - (tag.kind == Tag::Empty ? 2 : 1);
    while (i < stop) {
        Attr a;
        a.begin = i;
        while (i < stop && isBlank(xml[i]))
            ++i;
        while (i < stop && xml[i] != '=' && !isBlank(xml[i]))
            ++i;
        while (i < stop && xml[i] != '"' && xml[i] != '\'')
            ++i;
        // An attribute without a closed quoted value ends the scan, so it and any attribute after
        // it are left out.
        if (i >= stop)
            break;
        const char quote = xml[i];
        a.valueBegin = ++i;
        while (i < stop && xml[i] != quote)
            ++i;
        if (i >= stop)
            break;
        a.valueEnd = i;
        a.end = ++i;
        attrs.push_back(a);
    }
    return attrs;
}

// [begin, end) of the element that starts at tag k; false for an unmatched or other tag.
bool elementSpan(const std::vector<Tag>& tags, size_t k, size_t& begin, size_t& end) {
    const Tag& t = tags[k];
    if (t.kind == Tag::Empty) {
        begin = t.begin;
        end = t.end;
        return true;
    }
    // A start tag counts only when its end tag was matched; end tags, Other tags and unmatched
    // starts give false.
    if (t.kind == Tag::Start && t.match != std::string_view::npos) {
        begin = t.begin;
        end = tags[t.match].end;
        return true;
    }
    return false;
}

// A random tag that starts an element (start with its end, or empty); npos when none.
size_t randomElement(const std::vector<Tag>& tags, Rng& rng) {
    if (tags.empty())
        return std::string_view::npos;
    // Mostly the inner elements: the root spans everything.
    for (int tries = 0; tries < 16; ++tries) {
        const size_t k = rng() % tags.size();
        size_t b, e;
        if (elementSpan(tags, k, b, e))
            return k;
    }
    return std::string_view::npos;
}

// A place before one of the tags after the first element's start: inside the document.
bool randomPlace(const std::vector<Tag>& tags, Rng& rng, size_t& at) {
    // Leading Other tags are skipped so that the first tag left is the root's start. Places are
    // then taken before any later tag: for `<?xml?><a><b/></a>` they lie before `<b/>` or before
    // `</a>`. At least two tags must follow the Other tags.
    size_t first = 0;
    while (first < tags.size() && tags[first].kind == Tag::Other)
        ++first;
    if (first + 1 >= tags.size())
        return false;
    at = tags[first + 1 + rng() % (tags.size() - first - 1)].begin;
    return true;
}

std::string randomValue(std::string_view xml, const std::vector<Tag>& tags, Rng& rng) {
    // A quarter of the time the value is copied from an attribute of this part, a quarter of the
    // time it is a 1 to 20 digit number (negative a quarter of those times), and half the time it
    // comes from kValues.
    switch (rng() % 4) {
    case 0: { // another value of this part
        for (int tries = 0; tries < 8 && !tags.empty(); ++tries) {
            const auto attrs = attributesOf(xml, tags[rng() % tags.size()]);
            if (!attrs.empty()) {
                const Attr& a = attrs[rng() % attrs.size()];
                return std::string(xml.substr(a.valueBegin, a.valueEnd - a.valueBegin));
            }
        }
        // Returned when eight random tags in a row have no attributes.
        return "1";
    }
    case 1: { // a number of any size
        const int digits = int(rng() % 20) + 1;
        std::string s = rng() % 4 == 0 ? "-" : "";
        for (int i = 0; i < digits; ++i)
            s += char('0' + rng() % 10);
        return s;
    }
    default:
        return std::string(pick(kValues, rng));
    }
}

// Whether the part is one the workbook reader reads (rather than a neighbour it ignores).
bool isReadPart(const std::string& name) {
    // Returns true for content.xml and settings.xml, for every .xml or .rels under xl/ except
    // xl/theme/, and for any other .rels; for example "_rels/.rels" is read, but
    // "docProps/app.xml" is not.
    auto endsWith = [&](std::string_view s) {
        return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
    };
    if (name == "content.xml" || name == "settings.xml")
        return true;
    if (name.rfind("xl/", 0) == 0)
        return name.rfind("xl/theme/", 0) != 0 && (endsWith(".xml") || endsWith(".rels"));
    return endsWith(".rels");
}

// The parts of the zip in `data`, each at most `limit` bytes (all together too), without
// folders and without the parts no reader looks at (thumbnails, document properties,
// themes); false when the bytes are no zip or a part cannot be read.
bool unpackPackage(const uint8_t* data, size_t size, size_t limit, std::vector<Part>& parts) {
    parts.clear();
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    // If the open fails, the source is freed here; if it succeeds, the archive owns it and
    // zip_discard frees it.
    if (!archive) {
        if (source)
            zip_source_free(source);
        return false;
    }
    bool ok = true;
    size_t total = 0;
    const zip_int64_t entries = zip_get_num_entries(archive, 0);
    // Only the first 64 entries are unpacked; the others are left out of `parts`, so a repack
    // drops them.
    for (zip_int64_t i = 0; ok && i < entries && i < 64; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        // Each entry needs a name and a known size, because the read below is sized from it.
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) != 0 || !st.name ||
            !(st.valid & ZIP_STAT_SIZE)) {
            ok = false;
            break;
        }
        const std::string name = st.name;
        // What no reader opens only makes the inputs larger: left out.
        if (name.empty() || name.back() == '/' || name.rfind("Thumbnails/", 0) == 0 ||
            name.rfind("Configurations2/", 0) == 0 || name.rfind("docProps/", 0) == 0 ||
            name.rfind("xl/theme/", 0) == 0 || name == "styles.xml" || name == "meta.xml" ||
            name == "manifest.rdf")
            continue;
        // `limit` bounds each part and the running total; a part that breaks either bound fails
        // the whole unpack.
        if (st.size > limit || total + st.size > limit) {
            ok = false;
            break;
        }
        zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        if (!file) {
            ok = false;
            break;
        }
        // The buffer is sized from the stat, and the read must fill it exactly, or the unpack
        // fails.
        Part part{name, std::string(size_t(st.size), '\0')};
        const zip_int64_t n = zip_fread(file, part.bytes.data(), st.size);
        zip_fclose(file);
        if (n != zip_int64_t(st.size)) {
            ok = false;
            break;
        }
        total += part.bytes.size();
        parts.push_back(std::move(part));
    }
    zip_discard(archive); // frees the source
    return ok;
}

// `parts` packed into a zip without compression.
std::string packPackage(const std::vector<Part>& parts) {
    std::string out;
    zip_error_t error;
    zip_error_init(&error);
    // An empty in-memory source receives the written zip. zip_source_keep adds a reference so the
    // buffer survives zip_close, which releases the archive's hold on it; the buffer is read back
    // afterwards, and the last zip_source_free drops the kept reference.
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) {
        zip_error_fini(&error);
        return out;
    }
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(buffer);
        zip_source_free(buffer);
        return out;
    }
    for (const Part& p : parts) {
        // The source refers to the part's bytes, which libzip reads at zip_close, so `parts` must
        // stay alive and unchanged until then.
        zip_source_t* s = zip_source_buffer(archive, p.bytes.data(), p.bytes.size(), 0);
        if (!s)
            continue;
        const zip_int64_t index =
            zip_file_add(archive, p.name.c_str(), s, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(s);
            continue;
        }
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
        // A fixed timestamp makes the same parts always pack to the same bytes.
        zip_file_set_dostime(archive, zip_uint64_t(index), 0, 0x21, 0);
    }
    // zip_close writes the whole archive into the kept buffer.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        zip_source_free(buffer);
        return out;
    }
    // The size is found by seeking to the end, then the buffer is rewound and read whole; a short
    // read leaves `out` empty, which store() treats as a failure.
    if (zip_source_open(buffer) == 0) {
        zip_source_seek(buffer, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(buffer);
        zip_source_seek(buffer, 0, SEEK_SET);
        if (size > 0) {
            out.resize(size_t(size));
            if (zip_source_read(buffer, out.data(), zip_uint64_t(size)) != size)
                out.clear();
        }
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    return out;
}

// One edit of the markup of `xml`; false when none applied.
bool mutateMarkup(std::string& xml, Rng& rng) {
    const std::vector<Tag> tags = scanTags(xml);
    if (tags.empty())
        return false;
    // The eleven cases work as weights: two for dropping or changing an attribute (chosen by a
    // coin flip, not by the case), one for adding one, two for removing an element, two for
    // copying or moving one, two for a snippet, one for a rename, and one for replacing text.
    switch (rng() % 11) {
    case 0:   // drop an attribute
    case 1: { // change an attribute's value
        for (int tries = 0; tries < 16; ++tries) {
            const Tag& t = tags[rng() % tags.size()];
            const auto attrs = attributesOf(xml, t);
            if (attrs.empty())
                continue;
            const Attr& a = attrs[rng() % attrs.size()];
            // randomValue runs before replace, while `tags` still describe the unedited text.
            if (rng() % 2 == 0)
                xml.erase(a.begin, a.end - a.begin);
            else
                xml.replace(a.valueBegin, a.valueEnd - a.valueBegin, randomValue(xml, tags, rng));
            return true;
        }
        return false;
    }
    case 2: { // add an attribute
        for (int tries = 0; tries < 16; ++tries) {
            const Tag& t = tags[rng() % tags.size()];
            if (t.kind != Tag::Start && t.kind != Tag::Empty)
                continue;
            // The attribute goes right after the name, so `<row/>` can become `<row t="s"/>`.
            const std::string attr = " " + std::string(pick(kAttributes, rng)) + "=\"" +
                                     randomValue(xml, tags, rng) + "\"";
            xml.insert(t.begin + 1 + t.name.size(), attr);
            return true;
        }
        return false;
    }
    case 3:   // remove an element
    case 4: { // remove an element's tags, keeping what it holds
        const size_t k = randomElement(tags, rng);
        size_t b, e;
        if (k == std::string_view::npos || !elementSpan(tags, k, b, e))
            return false;
        // The end tag is erased first because it lies later in the text, so the start tag's
        // offsets stay valid for the second erase; randomElement ensures that a start tag here has
        // a match.
        if (tags[k].kind == Tag::Start && rng() % 2 == 0) {
            const Tag& end = tags[tags[k].match];
            xml.erase(end.begin, end.end - end.begin);
            xml.erase(tags[k].begin, tags[k].end - tags[k].begin);
        } else {
            xml.erase(b, e - b);
        }
        return true;
    }
    case 5:   // copy an element elsewhere, or repeat it in place
    case 6: { // move an element
        const size_t k = randomElement(tags, rng);
        size_t b, e, at;
        if (k == std::string_view::npos || !elementSpan(tags, k, b, e))
            return false;
        // The element is copied before any edit changes the offsets.
        const std::string element = xml.substr(b, e - b);
        // A quarter of the time the element is repeated 1 to 8 times right after itself, with no
        // more copies added once the text reaches 1 MiB.
        if (rng() % 4 == 0) {
            const size_t times = 1 + rng() % 8;
            for (size_t i = 0; i < times && xml.size() < (1u << 20); ++i)
                xml.insert(e, element);
            return true;
        }
        // A move happens a third of the time: the element is erased first, and the tags are
        // scanned again because every later offset has shifted.
        const bool move = rng() % 3 == 0;
        if (move)
            xml.erase(b, e - b);
        const std::vector<Tag> now = move ? scanTags(xml) : tags;
        if (!randomPlace(now, rng, at))
            return false;
        xml.insert(at, element);
        return true;
    }
    case 7:
    case 8: { // a typical snippet somewhere
        size_t at;
        // The snippet is inserted before a tag inside the root, whatever kind of part this is.
        if (!randomPlace(tags, rng, at))
            return false;
        xml.insert(at, pick(kSnippets, rng));
        return true;
    }
    case 9: { // rename an element
        const size_t k = randomElement(tags, rng);
        if (k == std::string_view::npos)
            return false;
        const std::string name(pick(kElements, rng));
        const Tag& t = tags[k];
        // The end tag is renamed first because it comes later in the text, so the start tag's
        // offsets stay valid even when the new name has a different length.
        if (t.kind == Tag::Start) {
            const Tag& end = tags[t.match];
            xml.replace(end.begin + 2, end.name.size(), name);
        }
        xml.replace(t.begin + 1, t.name.size(), name);
        return true;
    }
    // Case 10 replaces the text from a start tag up to the next tag, which is either its end or
    // its first child; `<v>1</v>` can become `<v>2147483648</v>`.
    default: { // change the text between two tags
        for (int tries = 0; tries < 16; ++tries) {
            const size_t k = rng() % tags.size();
            if (k + 1 >= tags.size() || tags[k].kind != Tag::Start)
                continue;
            const size_t b = tags[k].end, e = tags[k + 1].begin;
            xml.replace(b, e - b, randomValue(xml, tags, rng));
            return true;
        }
        return false;
    }
    }
}

// An element of `from` copied to a random place in `into`; false when none could be.
bool spliceMarkup(std::string& into, const std::string& from, Rng& rng) {
    // Only `into` is edited; the element's text is inserted straight from `from`.
    const std::vector<Tag> source = scanTags(from);
    const size_t k = randomElement(source, rng);
    size_t b, e, at;
    if (k == std::string_view::npos || !elementSpan(source, k, b, e))
        return false;
    if (!randomPlace(scanTags(into), rng, at))
        return false;
    into.insert(at, from, b, e - b);
    return true;
}

// The ODS body and every xlsx worksheet count as sheets.
bool isSheetPart(const std::string& name) {
    return name == "content.xml" || name.rfind("xl/worksheets/", 0) == 0;
}

// A part to edit: mostly one the reader reads, and half the time the sheet, where most of
// the reading happens.
Part& pickPart(std::vector<Part>& parts, Rng& rng) {
    // `parts` must not be empty. The returned reference points into the vector and stays valid
    // only while the vector keeps its size.
    std::vector<Part*> read, sheets;
    for (Part& p : parts) {
        if (isReadPart(p.name))
            read.push_back(&p);
        if (isSheetPart(p.name))
            sheets.push_back(&p);
    }
    // Half the time a sheet is chosen when there is one; otherwise one time in eight any part is
    // chosen, and the rest of the time a read part.
    if (!sheets.empty() && rng() % 2 == 0)
        return *sheets[rng() % sheets.size()];
    if (read.empty() || rng() % 8 == 0)
        return parts[rng() % parts.size()];
    return *read[rng() % read.size()];
}

// libFuzzer's own mutations of a piece of `text`: a window from a tag on, or all of it.
void mutateBytes(std::string& text, Rng& rng) {
    // An empty part gets one byte so the mutator has something to work on.
    if (text.empty())
        text = "<";
    size_t begin = 0, length = text.size();
    // Above 64 bytes, three times in four only a window of 16 to 63 bytes is mutated, moved back
    // to the nearest '<' when it lies within 64 bytes. For example, in 200 bytes with length 20
    // and begin 100, a '<' at 90 gives begin 90 and length 30.
    if (text.size() > 64 && rng() % 4 != 0) {
        length = 16 + rng() % 48;
        begin = rng() % (text.size() - length);
        const size_t lt = text.rfind('<', begin);
        if (lt != std::string::npos && begin - lt < 64) {
            length += begin - lt;
            begin = lt;
        }
        length = std::min(length, text.size() - begin);
    }
    std::string piece = text.substr(begin, length);
    // The piece gets room to grow to twice its length plus 64; it is then cut to the size
    // LLVMFuzzerMutate returns, and that replaces the window.
    piece.resize(length * 2 + 64);
    piece.resize(LLVMFuzzerMutate(reinterpret_cast<uint8_t*>(piece.data()), length, piece.size()));
    text.replace(begin, length, piece);
}

// The parts packed after the header; 0 when they do not fit.
size_t store(const std::vector<Part>& parts, uint8_t* data, size_t maxSize, size_t header) {
    // The header bytes in `data` are left as they are; only the bytes after them are overwritten.
    const std::string packed = packPackage(parts);
    if (packed.empty() || header + packed.size() > maxSize)
        return 0;
    std::memcpy(data + header, packed.data(), packed.size());
    return header + packed.size();
}

} // namespace

size_t mutatePackageInput(uint8_t* data, size_t size, size_t maxSize, unsigned int seed,
                          size_t header) {
    // The header (in fuzz_workbook, the byte that picks the file name) is never edited here,
    // except by the fallback raw mutation.
    Rng rng(seed);
    std::vector<Part> parts;
    // Now and then the bytes as they are, for the zip layer and what is no package.
    if (size <= header || rng() % 5 == 0 ||
        !unpackPackage(data + header, size - header, maxSize, parts) || parts.empty())
        return LLVMFuzzerMutate(data, size, maxSize);
    Part& part = pickPart(parts, rng);
    // Out of 16, nine tries a markup edit, falling back to a byte edit, six make a byte edit, and
    // one drops the part when another part remains; otherwise the parts are only repacked.
    const unsigned what = rng() % 16;
    if (what < 9) {
        if (!mutateMarkup(part.bytes, rng))
            mutateBytes(part.bytes, rng);
    } else if (what < 15) {
        mutateBytes(part.bytes, rng);
    } else if (parts.size() > 1) {
        // The part's index comes from its address, because pickPart returns a reference into
        // `parts`.
        parts.erase(parts.begin() + (&part - parts.data()));
    }
    const size_t n = store(parts, data, maxSize, header);
    // If repacking fails or doesn't fit in maxSize, the whole input gets a plain byte mutation.
    return n ? n : LLVMFuzzerMutate(data, size, maxSize);
}

// An element of one of the other package's parts goes into the same part of this one, or
// the whole part replaces this one's.
size_t crossPackageInputs(const uint8_t* data1, size_t size1, const uint8_t* data2, size_t size2,
                          uint8_t* out, size_t maxOutSize, unsigned int seed, size_t header) {
    Rng rng(seed);
    std::vector<Part> parts, others;
    // Both inputs must be packages that can be unpacked, or 0 is returned.
    if (size1 <= header || size2 <= header || maxOutSize <= header ||
        !unpackPackage(data1 + header, size1 - header, maxOutSize, parts) ||
        !unpackPackage(data2 + header, size2 - header, maxOutSize, others) || parts.empty() ||
        others.empty())
        return 0;
    Part& part = pickPart(parts, rng);
    const Part* other = nullptr;
    // A part with the same name is preferred (the last one found wins); otherwise a random part of
    // the other package is used.
    for (const Part& p : others)
        if (p.name == part.name)
            other = &p;
    if (!other)
        other = &others[rng() % others.size()];
    // One time in four, or when no element could be spliced, the other part's bytes replace this
    // part whole.
    if (rng() % 4 == 0 || !spliceMarkup(part.bytes, other->bytes, rng))
        part.bytes = other->bytes;
    // The header is taken from the first input, and the edited parts are packed after it.
    std::memcpy(out, data1, header);
    return store(parts, out, maxOutSize, header);
}

} // namespace jov::fuzz
