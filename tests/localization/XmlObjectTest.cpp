/*
 * Checks TXmlObject: a lenient reader that turns lines into a tree of TxmlTEG elements carrying
 * TXmlParam attributes, search by name and backslash path that ignores case, and a writer that
 * indents and entity-encodes values. Also covered are file load and save, deep copy, list
 * operations and typed attribute views. Load and Save wrap the line-based API, and Shape flattens
 * a tree into one string so structural expectations fit on one line. Malformed input still loads
 * and yields elements rather than failing.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "localization/XMMF.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"

namespace {

// Expects LoadFromStrings to report success for every input, including the malformed ones used
// below.
std::unique_ptr<TXmlObject> Load(const std::vector<std::string>& lines) {
  auto xml = std::make_unique<TXmlObject>();
  EXPECT_TRUE(xml->LoadFromStrings(lines));
  return xml;
}

std::vector<std::string> Save(const TXmlObject& xml) {
  std::vector<std::string> lines;
  xml.SaveToStrings(lines);
  return lines;
}

// Names of the elements of a list, with their children in brackets: "a[b[c]],d".
std::string Shape(const TxmlTEGList& list) {
  std::string out;
  for (int i = 0; i < list.Count(); ++i) {
    if (i > 0) out += ",";
    out += list.Items(i)->Name();
    // Brackets appear only for elements with children, so a leaf shows as its bare name and an
    // empty list gives "".
    if (list.Items(i)->SubTEGs().Count() > 0) out += "[" + Shape(list.Items(i)->SubTEGs()) + "]";
  }
  return out;
}

// A one-line document with a nested child: the child links back to its parent through ParentTEG.
TEST(XmlReader, OneLineLanguageDocument) {
  auto xml = Load({R"(<Lang Code="English"><RS12 Value="Filters"/></Lang>)"});
  ASSERT_EQ(xml->TEGs().Count(), 1);
  TxmlTEG* lang = xml->TEGs().Items(0);
  EXPECT_EQ(lang->Name(), "Lang");
  ASSERT_EQ(lang->Params().Count(), 1);
  EXPECT_EQ(lang->ParamByName("Code"), "English");
  ASSERT_EQ(lang->SubTEGs().Count(), 1);
  TxmlTEG* rs = lang->SubTEGs().Items(0);
  EXPECT_EQ(rs->Name(), "RS12");
  EXPECT_EQ(rs->ParamByName("Value"), "Filters");
  EXPECT_EQ(rs->SubTEGs().Count(), 0);
  EXPECT_EQ(rs->ParentTEG(), lang);
}

// XmlDecodeValue turns named entities (nbsp as a plain space), decimal and hex references into
// UTF-8 in a single pass. Malformed references stay as written.
TEST(XmlReader, DecodesEntitiesAndReferencesOnce) {
  const struct {
    const char* raw;
    const char* decoded;
  } cases[] = {
      {"Next &amp;&gt;", "Next &>"},
      {"&nbsp;a&nbsp;", " a "},
      {"&lt;&quot;&apos;", "<\"'"},
      {"&#65;&#x42;&#x416;", "AB\xD0\x96"},
      {"line&#13;break", "line\rbreak"},
      // One pass: an encoded "&lt;" stays the text "&lt;".
      {"&amp;lt; &amp;#65;", "&lt; &#65;"},
      // Not references: kept as written.
      {"a & b &#; &#x; &#12 &unknown;", "a & b &#; &#x; &#12 &unknown;"},
      // References to no character become U+FFFD.
      {"&#0;&#xD800;&#x110000;&#99999999999;", "\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(XmlDecodeValue(c.raw), c.decoded) << c.raw;
  }
  // The reader applies the same decoding to attribute values.
  auto xml = Load({R"(<Btn Caption="Next &amp;&gt;"/>)"});
  EXPECT_EQ(xml->TEGs().Items(0)->ParamByName("Caption"), "Next &>");
}

// Values may use either quote and keep the other kind inside; a single-quoted value loses its
// surrounding blanks. Unquoted values end at a blank or "/", blanks around "=" are allowed, and a
// bare name does not disturb the attribute after it. "==" yields no v attribute.
TEST(XmlReader, AttributeForms) {
  const struct {
    const char* line;
    const char* name;
    std::optional<std::string> value;
  } cases[] = {
      {R"(<a v="x 'y'" />)", "v", "x 'y'"},
      {R"(<a v=' x "y" ' />)", "v", "x \"y\""},
      {R"(<a v=plain w="2" />)", "v", "plain"},
      {R"(<a v=plain w="2" />)", "w", "2"},
      {R"(<a v=last/>)", "v", "last"},
      {R"(<a  v  =  "spaced" />)", "v", "spaced"},
      {R"(<a v="unterminated />)", "v", "unterminated "},
      {R"(<a flag v="after a bare name" />)", "v", "after a bare name"},
      // ":=" is not "=": the value lands under the name ":".
      {R"(<a Value :="x" />)", "Value", std::nullopt},
      {R"(<a Value :="x" />)", ":", "x"},
      {R"(<a v=="x" />)", "v", std::nullopt},
  };
  // A case with no expected value must find no attribute of that name at all.
  for (const auto& c : cases) {
    auto xml = Load({c.line});
    ASSERT_EQ(xml->TEGs().Count(), 1) << c.line;
    const TXmlParam* p = xml->TEGs().Items(0)->Params().SearchByName(c.name);
    if (c.value) {
      ASSERT_NE(p, nullptr) << c.line;
      EXPECT_EQ(p->Value(), *c.value) << c.line;
    } else {
      EXPECT_EQ(p, nullptr) << c.line;
    }
  }
}

// An element whose attributes run over several lines must read the same as the one-line form,
// whether the attributes share a line or each has its own.
TEST(XmlReader, ElementSplitOverLinesReadsAsOneLine) {
  const std::string expected = Shape(Load({R"(<RS12 Value="Filters" Hint="h"/>)"})->TEGs());
  for (const auto& lines :
       {std::vector<std::string>{"<RS12", R"(    Value="Filters" Hint="h"/>)"},
        std::vector<std::string>{"<RS12", R"(Value="Filters")", R"(Hint="h")", "/>"}}) {
    auto xml = Load(lines);
    EXPECT_EQ(Shape(xml->TEGs()), expected);
    ASSERT_EQ(xml->TEGs().Count(), 1);
    EXPECT_EQ(xml->TEGs().Items(0)->ParamByName("Value"), "Filters");
    EXPECT_EQ(xml->TEGs().Items(0)->ParamByName("Hint"), "h");
  }
}

// Text inside a comment adds no element, even when the comment spans lines and "--" and ">" sit on
// different lines.
TEST(XmlReader, CommentsAddNoElements) {
  EXPECT_EQ(Shape(Load({R"(<Lang><!-- <RS1 Value="x"/> --><RS2 Value="y"/></Lang>)"})->TEGs()),
            "Lang[RS2]");
  EXPECT_EQ(Shape(Load({"<!-- first", "<RS1/>", "--", "> <RS3/>"})->TEGs()), "RS3");
  EXPECT_EQ(Shape(Load({"<!---->", "<RS4/>"})->TEGs()), "RS4");
  // A comment inside a tag separates like a blank.
  auto xml = Load({R"(<RS5<!-- note -->Value="v"/>)"});
  EXPECT_EQ(Shape(xml->TEGs()), "RS5");
  EXPECT_EQ(xml->TEGs().Items(0)->ParamByName("Value"), "v");
}

// A closing tag closes every element open above its match, and matching ignores case. An unmatched
// closing tag closes all open elements, so c lands at top level. Loose text is ignored, a
// declaration becomes an element named "?xml", empty tags and DOCTYPE add nothing, and a "<" at a
// line end joins the next line.
TEST(XmlReader, ClosingTagsAndDeclarations) {
  const struct {
    std::vector<std::string> lines;
    const char* shape;
  } cases[] = {
      {{"<a><b><c></a><d/>"}, "a[b[c]],d"},
      {{"<a><b></x><c/>"}, "a[b],c"},
      {{"<A><b></a><c/>"}, "A[b],c"},
      {{"text <a> more text <b/> </a> tail"}, "a[b]"},
      {{R"(<?xml version="1.0" encoding="UTF-8"?>)", "<Lang/>"}, "?xml,Lang"},
      {{"<>", "</>", "<a/>"}, "a"},
      {{"<!DOCTYPE Lang>", "<a/>", "<", "!-- x -->", "<b/>"}, "a,b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Shape(Load(c.lines)->TEGs()), c.shape) << c.lines[0];
  }
  // The declaration's attributes are read like any other element's.
  auto xml = Load({R"(<?xml version="1.0" encoding="UTF-8"?>)"});
  EXPECT_EQ(xml->TEGs().Items(0)->ParamByName("encoding"), "UTF-8");
}

// 5000 nested openings must not build 5000 levels: the chain stops at cXmlMaxDepth + 1 elements,
// and the resulting tree still saves.
TEST(XmlReader, DeepNestingIsBounded) {
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "<a>";
  auto xml = Load({deep});
  int depth = 0;
  for (const TxmlTEGList* list = &xml->TEGs(); list->Count() > 0;
       list = &list->Items(0)->SubTEGs()) {
    ++depth;
  }
  EXPECT_EQ(depth, cXmlMaxDepth + 1);
  EXPECT_FALSE(Save(*xml).empty());
}

// Element and attribute lookups ignore case, and path search skips empty segments from doubled or
// trailing backslashes; an empty path finds nothing.
TEST(XmlSearch, NamesAndPathsIgnoreCase) {
  auto xml = Load({R"(<Lang><ResourceStrings><RS12 Value="Filters"/></ResourceStrings></Lang>)"});
  TxmlTEG* lang = xml->TEGs().Items(0);
  EXPECT_EQ(lang->SubTEGs().Items(0)->SubTEGs().SearchByName("rs12")->Name(), "RS12");
  EXPECT_EQ(xml->TegByPath("lang\\\\resourcestrings\\rs12\\"),
            xml->TegByPath("Lang\\ResourceStrings\\RS12"));
  ASSERT_NE(xml->ParamByPath("LANG\\ResourceStrings\\RS12\\value"), nullptr);
  EXPECT_EQ(xml->ParamByPath("LANG\\ResourceStrings\\RS12\\value")->Value(), "Filters");
  EXPECT_EQ(xml->TegByPath("Lang\\Missing"), nullptr);
  EXPECT_EQ(xml->TegByPath(""), nullptr);

  // With create set to true, SearchParamByPath adds the missing Form and Button elements and the
  // attribute, appending Form after ResourceStrings.
  TXmlParam* created = xml->TEGs().SearchParamByPath("Lang\\Form\\Button\\Caption", true);
  created->SetValue("OK");
  EXPECT_EQ(Shape(xml->TEGs()), "Lang[ResourceStrings[RS12],Form[Button]]");
  EXPECT_EQ(xml->TegByPath("Lang\\Form\\Button")->ParamByName("caption"), "OK");
}

// The writer adds a declaration, indents three spaces per level and closes childless elements with
// " />". Leading and trailing spaces become &nbsp; while inner ones stay. Markup characters get
// named entities, and control or non-ASCII characters get four-digit hex references.
TEST(XmlWriter, LayoutAndEncoding) {
  TXmlObject xml;
  TxmlTEG* lang = xml.TEGs().AddTEG("Lang");
  lang->AddParam("Code", "English");
  TxmlTEG* strings = lang->SubTEGs().AddTEG("ResourceStrings");
  strings->SubTEGs().AddTEG("RS2039")->AddParam("Value", " The record status ");
  strings->SubTEGs().AddTEG("RS1")->AddParam("Value", "a&b<c>\"d\"'e'\r\xD0\x96\t");
  lang->SubTEGs().AddTEG("Empty");
  EXPECT_EQ(
      Save(xml),
      (std::vector<std::string>{
          R"(<?xml version="1.0" encoding="UTF-8"?>)",
          R"(<Lang Code="English">)",
          R"(   <ResourceStrings>)",
          R"(      <RS2039 Value="&nbsp;The record status&nbsp;" />)",
          R"(      <RS1 Value="a&amp;b&lt;c&gt;&quot;d&quot;&apos;e&apos;&#x000D;&#x0416;&#x0009;" />)",
          R"(   </ResourceStrings>)",
          R"(   <Empty />)",
          R"(</Lang>)",
      }));

  // A document that starts with a declaration gets no second one.
  auto declared = Load({R"(<?xml version="1.0"?>)", "<a/>"});
  // A loaded declaration is written back as it was, and no default one is added in front of it.
  EXPECT_EQ(Save(*declared), (std::vector<std::string>{R"(<?xml version="1.0"?>)", "<a />"}));
}

// Eight 60-character values make one element far over 255 characters, so the writer must wrap.
// Continuation lines start with an attribute name indented by seven spaces, and reading the lines
// back restores all eight values.
TEST(XmlWriter, BreaksLinesBefore256Characters) {
  TXmlObject xml;
  TxmlTEG* teg = xml.TEGs().AddTEG("Root")->SubTEGs().AddTEG("Long");
  for (int i = 0; i < 8; ++i) teg->AddParam("P" + std::to_string(i), std::string(60, 'a' + i));
  const std::vector<std::string> lines = Save(xml);
  size_t continuation = 0;
  for (const std::string& line : lines) {
    EXPECT_LT(line.size(), 256u) << line;
    if (line.starts_with("       P")) ++continuation;
  }
  EXPECT_GE(continuation, 2u);
  auto back = Load(lines);
  const TxmlTEG* read = back->TegByPath("Root\\Long");
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->Params().Count(), 8);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(read->ParamByName("P" + std::to_string(i)), std::string(60, 'a' + i));
}

// Values cover the empty string, blanks only, entity-like text, CR LF and tab, four-byte UTF-8 and
// a 300-character run. Each element also carries the reversed-order value and a nested child, so
// mixed and deep cases pass through the writer together.
TEST(XmlWriter, WriteReadRoundTrip) {
  const std::vector<std::string> values = {
      "",
      " ",
      "  two  ",
      "Next &>",
      "a\r\nb\tc",
      "&lt; stays text",
      "\"quoted\" 'single'",
      "Фильтры «ЭКГ»",
      "\xF0\x9F\x98\x80",
      "%s mm/mV",
      std::string(300, 'x'),
  };
  TXmlObject xml;
  TxmlTEG* root = xml.TEGs().AddTEG("Lang");
  for (size_t i = 0; i < values.size(); ++i) {
    TxmlTEG* teg = root->SubTEGs().AddTEG("RS" + std::to_string(i));
    teg->AddParam("Value", values[i]);
    teg->AddParam("Other", values[values.size() - 1 - i]);
    teg->SubTEGs().AddTEG("Child")->AddParam("x", values[i]);
  }
  const std::vector<std::string> saved = Save(xml);
  auto back = Load(saved);
  // Saving what was loaded must reproduce the same lines exactly, not just equal values.
  EXPECT_EQ(Save(*back), saved);
  const TxmlTEG* readRoot = back->TegByPath("Lang");
  ASSERT_NE(readRoot, nullptr);
  ASSERT_EQ(readRoot->SubTEGs().Count(), static_cast<int>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) {
    const TxmlTEG* teg = readRoot->SubTEGs().Items(static_cast<int>(i));
    EXPECT_EQ(teg->ParamByName("Value"), values[i]);
    EXPECT_EQ(teg->ParamByName("Other"), values[values.size() - 1 - i]);
    EXPECT_EQ(teg->SubTEGs().Items(0)->ParamByName("x"), values[i]);
  }
}

// The directory name includes the process id so concurrent runs do not share files.
TEST(XmlFiles, LoadAndSave) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("nv-xml-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "lang.xml").string();

  TXmlObject xml;
  EXPECT_FALSE(xml.LoadFromFile((dir / "missing.xml").string()));

  {
    std::ofstream out(path, std::ios::binary);
    // The file starts with a UTF-8 byte order mark and uses CR LF and a lone CR; the lone CR
    // inside the RS1 tag must still separate the name from Value.
    out << "\xEF\xBB\xBF<Lang Code=\"English\">\r\n<RS1\rValue=\"x\"/>\r\n</Lang>\r\n";
  }
  ASSERT_TRUE(xml.LoadFromFile(path));
  EXPECT_EQ(Shape(xml.TEGs()), "Lang[RS1]");
  EXPECT_EQ(xml.ParamByPath("Lang\\RS1\\Value")->Value(), "x");

  xml.TegByPath("Lang\\RS1")->AddParam("Hint", " spaced ");
  xml.SaveToFile(path);
  TXmlObject again;
  ASSERT_TRUE(again.LoadFromFile(path));
  EXPECT_EQ(again.ParamByPath("Lang\\RS1\\Hint")->Value(), " spaced ");
  // Filename reports the path of the last successful load.
  EXPECT_EQ(again.Filename(), path);
  std::filesystem::remove_all(dir);
}

// Assign copies the whole tree, so later edits to the source never reach the copy, and the copied
// elements point at the copy's own parents and document.
TEST(XmlModel, AssignCopiesDeeply) {
  auto source = Load({R"(<Lang Code="E"><Form Caption="c"><Btn Caption="b"/></Form></Lang>)"});
  TXmlObject copy;
  copy.Assign(*source);
  source->TegByPath("Lang\\Form\\Btn")->Params().Items(0)->SetValue("changed");
  source->TEGs().Items(0)->SubTEGs().AddTEG("Extra");

  EXPECT_EQ(Shape(copy.TEGs()), "Lang[Form[Btn]]");
  TxmlTEG* btn = copy.TegByPath("Lang\\Form\\Btn");
  EXPECT_EQ(btn->ParamByName("Caption"), "b");
  EXPECT_EQ(btn->ParentTEG(), copy.TegByPath("Lang\\Form"));
  EXPECT_EQ(btn->ParentXml(), &copy);
}

// InsertTeg puts the new element at the given index. Sort orders names ignoring case (A before b),
// and Items and InsertTeg throw ERangeError outside the list.
TEST(XmlModel, ListOperations) {
  TXmlObject xml;
  TxmlTEGList& list = xml.TEGs();
  list.AddTEG("c");
  list.AddTEG("A");
  list.InsertTeg(0, "b");
  EXPECT_EQ(Shape(list), "b,c,A");
  list.Sort();
  EXPECT_EQ(Shape(list), "A,b,c");
  list.Swap(0, 2);
  EXPECT_EQ(Shape(list), "c,b,A");
  list.DeleteObject(list.Items(1));
  EXPECT_EQ(Shape(list), "c,A");
  EXPECT_EQ(list.IndexOf(list.SearchByName("a")), 1);
  EXPECT_THROW(list.Items(2), ERangeError);
  EXPECT_THROW(list.InsertTeg(5, "x"), ERangeError);
}

// IntParamByNameEx and HexParamByNameEx return the default for a missing or non-numeric value, and
// hex "1F" reads as 31. AsBoolean accepts "1" and "TRUE" but not "yes". AsDateTime reads
// dd.mm.yyyy with an optional hh:nn, or a time alone.
TEST(XmlParam, TypedViews) {
  auto xml = Load(
      {R"(<p i="12" h="1F" bad="x1" t="1" tt="TRUE" f="yes" d="05.03.2024 14:30" dd="05.03.2024" tm="14:30" wrong="31.02.2024"/>)"});
  const TxmlTEG* p = xml->TEGs().Items(0);
  TXmlParamList& params = xml->TEGs().Items(0)->Params();
  EXPECT_EQ(p->IntParamByName("i"), 12);
  EXPECT_EQ(p->IntParamByNameEx("bad", -1), -1);
  EXPECT_EQ(p->IntParamByNameEx("missing", 7), 7);
  EXPECT_EQ(p->HexParamByNameEx("h", 0), 31);
  EXPECT_EQ(p->HexParamByNameEx("bad", -2), -2);
  EXPECT_EQ(p->ParamByNameEx("missing", "def"), "def");
  EXPECT_TRUE(params.SearchByName("t")->AsBoolean());
  EXPECT_TRUE(params.SearchByName("tt")->AsBoolean());
  EXPECT_FALSE(params.SearchByName("f")->AsBoolean());
  EXPECT_DOUBLE_EQ(params.SearchByName("d")->AsDateTime(),
                   EncodeDateTime(2024, 3, 5, 14, 30, 0, 0));
  EXPECT_DOUBLE_EQ(params.SearchByName("dd")->AsDateTime(), EncodeDate(2024, 3, 5));
  EXPECT_DOUBLE_EQ(params.SearchByName("tm")->AsDateTime(), EncodeTime(14, 30, 0, 0));
  // An impossible date such as 31.02 gives 0 instead of throwing.
  EXPECT_EQ(params.SearchByName("wrong")->AsDateTime(), 0);

  TXmlParam out("x", "");
  out.SetAsDateTime(EncodeDateTime(1999, 12, 31, 23, 59, 0, 0));
  EXPECT_EQ(out.Value(), "31.12.1999 23:59");
  out.SetAsHexBytes({0x00, 0xAB, 0x7F});
  EXPECT_EQ(out.Value(), "00AB7F");
  EXPECT_EQ(out.AsHexBytes(), (std::vector<uint8_t>{0x00, 0xAB, 0x7F}));
  out.SetAsInteger(-5);
  EXPECT_EQ(out.AsInteger(), -5);
  out.SetValue(" lead");
  // GetParamStr encodes the value as the writer does, so the leading space becomes &nbsp;.
  EXPECT_EQ(out.GetParamStr(), R"(x="&nbsp;lead")");
}

}  // namespace
