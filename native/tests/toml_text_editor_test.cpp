// The format-keeping TOML editor: edits change only the bytes they cover, the queries find the
// lines the edits need, inline tables are read as written, fresh values render as valid TOML.
#include "base/toml_text_editor.hpp"

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/toml_parse.hpp"

namespace {

using cvn::TomlForm;
using cvn::TomlTextEditor;
using Order = TomlTextEditor::Order;

using cvn::test::parse_or_fail;

// The key object and node of `path` ("a.b.c"; every segment bare) in the parsed document.
struct Found {
  // Both pointers stay null when the lookup fails; they point into the parsed table, which must
  // outlive them.
  const toml::key* key = nullptr;
  const toml::node* node = nullptr;
};
// Splits at the first dot on each round: for "m.a.c" it looks up "m", descends into its table,
// then "a", then "c", and returns the last key and node found. A missing segment or a non-table
// before the end records a test failure and returns an empty Found; in the second case the message
// names the segments still left.
Found find(const toml::table& root, std::string_view path) {
  const toml::table* table = &root;
  Found found;
  while (true) {
    const std::size_t dot = path.find('.');
    const auto item = table->find(path.substr(0, dot));
    if (item == table->end()) {
      ADD_FAILURE() << "no key " << path;
      return {};
    }
    found = {&item->first, &item->second};
    if (dot == std::string_view::npos) return found;
    table = item->second.as_table();
    path.remove_prefix(dot + 1);
    if (table == nullptr) {
      ADD_FAILURE() << "not a table before " << path;
      return {};
    }
  }
}
const toml::table& table_at(const toml::table& root, std::string_view path) {
  static const toml::table kEmpty;
  // When the path is missing, find reports the failure once and the second call is skipped,
  // because the node is null.
  const toml::table* table = find(root, path).node ? find(root, path).node->as_table() : nullptr;
  EXPECT_NE(table, nullptr) << path;
  // A static empty table stands in after the failure, so the caller can go on without a null
  // reference.
  return table ? *table : kEmpty;
}

// The edit receives the editor and the parse of `before`, whose nodes' source positions point into
// the same text the editor holds.
struct EditCase {
  std::string name;
  std::string before;
  std::function<void(TomlTextEditor&, const toml::table&)> edit;
  std::string after;
};

// Each case parses `before` to get nodes and keys, queues edits on an editor over the same text,
// and compares the applied result byte for byte.
TEST(TomlTextEditor, EditsKeepEveryByteTheyDoNotCover) {
  const std::vector<EditCase> cases = {
      {"a value's replacement takes its trailing comment, other comments and spacing stay",
       "# head\nname   =   \"old\"   # about old\nother  =  1 # kept\n",
       [](auto& e, const auto& root) { e.replace_value(*find(root, "name").node, "\"new\""); },
       "# head\nname   =   \"new\"\nother  =  1 # kept\n"},
      {"a multi-line string is replaced whole",
       "a = \"\"\"\nline 1, \"quoted\"\nline 2\"\"\"  # c\nb = '''\nx'''\n",
       [](auto& e, const auto& root) { e.replace_value(*find(root, "a").node, "\"x\""); },
       "a = \"x\"\nb = '''\nx'''\n"},
      {"a value after a multi-byte character: columns count code points",
       "x = { k = \"é😀\", v = 1 }\n",
       [](auto& e, const auto& root) { e.replace_span(find(root, "x.v").node->source(), "2"); },
       "x = { k = \"é😀\", v = 2 }\n"},
      {"an inline table replaced exactly, the comment after it stays",
       "t = { a = 1, b = \"x\" }  # keep\n",
       [](auto& e, const auto& root) { e.replace_span(find(root, "t").node->source(), "{ a = 2 }"); },
       "t = { a = 2 }  # keep\n"},
      {"a dotted key's value in place",
       "[m]\n  a.b = 1 # one\n  a.c = 2\n",
       [](auto& e, const auto& root) { e.replace_value(*find(root, "m.a.c").node, "3"); },
       "[m]\n  a.b = 1 # one\n  a.c = 3\n"},
      {"CRLF: inserted lines end in CRLF",
       "a = 1\r\n# c\r\n[t]\r\nx = 1\r\n",
       [](auto& e, const auto&) { e.insert_lines_after(1, {"b = 2", "c = 3"}); },
       "a = 1\r\nb = 2\r\nc = 3\r\n# c\r\n[t]\r\nx = 1\r\n"},
      {"CRLF: a value replaced before the CR",
       "a = 1 # x\r\nb = 2\r\n",
       [](auto& e, const auto& root) { e.replace_value(*find(root, "a").node, "5"); },
       "a = 5\r\nb = 2\r\n"},
      {"at the end of a text without a final line end",
       "a = 1",
       [](auto& e, const auto&) { e.insert_lines_at_end({"b = 2"}); },
       "a = 1\nb = 2\n"},
      {"after the last line, CRLF, no final line end",
       "a = 1\r\nb = 1",
       [](auto& e, const auto&) { e.insert_lines_after(2, {"c = 2"}); },
       "a = 1\r\nb = 1\r\nc = 2\r\n"},
      {"into an empty text",
       "",
       [](auto& e, const auto&) { e.insert_lines_at_end({"a = 1"}); },
       "a = 1\n"},
      {"before a section: above the comment lines that describe it",
       "a = 1\n\n# about t\n  # more\n[t]\nx = 1\n",
       [](auto& e, const auto&) { e.insert_lines_before_section(5, {"[n]", "y = 2", ""}); },
       "a = 1\n\n[n]\ny = 2\n\n# about t\n  # more\n[t]\nx = 1\n"},
      {"a header table with its dotted keys and sub-tables removed",
       "[t]\nx = 1\ny.z = 2\n[t.sub]\nw = 3\n[u]\nv = 4\n",
       [](auto& e, const auto& root) { e.remove_definition(*find(root, "t").key, *find(root, "t").node); },
       "[u]\nv = 4\n"},
      {"an array of tables removed, blank lines and other keys stay",
       "q = 0\n[[p]]\na = 1\n\n[[p]]\na = 2\n[r]\n",
       [](auto& e, const auto& root) { e.remove_definition(*find(root, "p").key, *find(root, "p").node); },
       "q = 0\n\n[r]\n"},
      {"a table made by dotted keys removed line by line",
       "a.b = 1\nc = 2\na.d = \"\"\"\nx\"\"\"\n",
       [](auto& e, const auto& root) { e.remove_definition(*find(root, "a").key, *find(root, "a").node); },
       "c = 2\n"},
      {"a child removed by name; a missing child is no edit",
       "[t]\nx = 1\ny = 2\n",
       [](auto& e, const auto& root) {
         // A name the table lacks queues nothing, so only x's line goes.
         e.remove_child(table_at(root, "t"), "x");
         e.remove_child(table_at(root, "t"), "none");
       },
       "[t]\ny = 2\n"},
      {"at one place: `first` insertions, then the others, then removed lines",
       "a = 1\nb = 2\n",
       [](auto& e, const auto& root) {
         e.insert_lines_after(1, {"n = 1"});
         e.remove_definition(*find(root, "b").key, *find(root, "b").node);
         e.insert_lines_after(1, {"f = 1"}, Order::first);
       },
       "a = 1\nf = 1\nn = 1\n"},
      {"at a line start: after a byte order mark",
       "\xEF\xBB\xBF"
       "a = 1\nb = 2\n",
       [](auto& e, const auto&) {
         e.insert_at_line_start(1, "# ");
         e.insert_at_line_start(2, "# ");
       },
       "\xEF\xBB\xBF# a = 1\n# b = 2\n"},
      {"a value on the first line after a byte order mark",
       "\xEF\xBB\xBF"
       "a = 1\n",
       [](auto& e, const auto& root) { e.replace_value(*find(root, "a").node, "2"); },
       "\xEF\xBB\xBF"
       "a = 2\n"},
      {"no edits: the text as it was",
       "  a=1   # x\r\n\n[b]  # y\n",
       [](auto&, const auto&) {},
       "  a=1   # x\r\n\n[b]  # y\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const toml::table root = parse_or_fail(c.before);
    TomlTextEditor editor(c.before);
    c.edit(editor, root);
    // Queued edits take effect only here, all at once, against the original text.
    auto edited = editor.apply();
    ASSERT_TRUE(edited.ok()) << edited.error();
    EXPECT_EQ(*edited, c.after);
    // The edited text is parsed again, so a case whose output is not valid TOML fails even when it
    // matches `after`.
    parse_or_fail(*edited);
  }
}

// The inline table's span contains a's span, so apply refuses both edits with an error instead of
// choosing one.
TEST(TomlTextEditor, OverlappingEditsFail) {
  const std::string text = "t = { a = 1 }\n";
  const toml::table root = parse_or_fail(text);
  TomlTextEditor editor(text);
  editor.replace_span(find(root, "t").node->source(), "{}");
  editor.replace_span(find(root, "t.a").node->source(), "2");
  auto edited = editor.apply();
  ASSERT_FALSE(edited.ok());
  EXPECT_EQ(edited.error(), "overlapping edits");
}

TEST(TomlTextEditor, LineEndOfTheText) {
  EXPECT_EQ(TomlTextEditor("a = 1\nb = 2\n").eol(), "\n");
  // One CRLF after an LF line is enough for this text to answer CRLF.
  EXPECT_EQ(TomlTextEditor("a = 1\nb = 2\r\n").eol(), "\r\n");
  // A text without any line end falls back to LF.
  EXPECT_EQ(TomlTextEditor("").eol(), "\n");
}

TEST(TomlTextEditor, FormOfAKey) {
  // Inline tables and arrays of inline tables count as KeyValue. A table made implicitly by a
  // [a.b] header still counts as Header.
  const std::vector<std::pair<std::string, TomlForm>> cases = {
      {"a = 1\n", TomlForm::KeyValue},
      {"a = { x = 1 }\n", TomlForm::KeyValue},
      {"a = [{ x = 1 }]\n", TomlForm::KeyValue},
      {"a.b = 1\n", TomlForm::Dotted},
      {"[a]\nx = 1\n", TomlForm::Header},
      {"[a.b]\nx = 1\n", TomlForm::Header},  // `a` made implicitly by a header below it
      {"[[a]]\nx = 1\n", TomlForm::Header},
  };
  for (const auto& [text, form] : cases) {
    SCOPED_TRACE(text);
    const toml::table root = parse_or_fail(text);
    EXPECT_EQ(cvn::toml_form_of(*find(root, "a").key, *find(root, "a").node), form);
  }
}

// Line numbers in these queries start at 1, as the comments beside the text show.
TEST(TomlTextEditor, LinesTheEditsAreAnchoredTo) {
  const std::string text =
      "top = 1\n"                    // 1
      "[p]\n"                        // 2
      "x = 1\n"                      // 3
      "d.e = \"\"\"\nmulti\"\"\"\n"  // 4-5
      "# about q\n"                  // 6
      "[p.q]\n"                      // 7
      "y = 2\n"                      // 8
      "[s.t]\n"                      // 9
      "z = 3\n"                      // 10
      "[[s.u]]\n";                   // 11
  const toml::table root = parse_or_fail(text);
  TomlTextEditor editor(text);

  EXPECT_EQ(TomlTextEditor::last_entry_line(root), 1u);
  // p's last entry is the multi-line d.e, so the answer is 5, where its value ends, not 4. s has
  // no entries of its own, so there is none.
  EXPECT_EQ(TomlTextEditor::last_entry_line(table_at(root, "p")), 5u);
  EXPECT_EQ(TomlTextEditor::last_entry_line(table_at(root, "s")), std::nullopt);
  // first_header_line gives the first header of a sub-table: 7 for [p.q] under p, 9 for [s.t]
  // under s, and nothing for p.q, which has no sub-tables.
  EXPECT_EQ(TomlTextEditor::first_header_line(root), 2u);
  EXPECT_EQ(TomlTextEditor::first_header_line(table_at(root, "p")), 7u);
  EXPECT_EQ(TomlTextEditor::first_header_line(table_at(root, "s")), 9u);
  EXPECT_EQ(TomlTextEditor::first_header_line(table_at(root, "p.q")), std::nullopt);
  EXPECT_EQ(TomlTextEditor::first_line_of(table_at(root, "p")), 2u);
  // s has no header of its own, so its first line is 9, where [s.t] first names it.
  EXPECT_EQ(TomlTextEditor::first_line_of(table_at(root, "s")), 9u);

  // In these cases the second argument matches the number of segments in the table's full name:
  // [p.q] is accepted with 2 but not with 1.
  EXPECT_TRUE(editor.header_names_table(table_at(root, "p"), 1));
  EXPECT_TRUE(editor.header_names_table(table_at(root, "p.q"), 2));
  EXPECT_FALSE(editor.header_names_table(table_at(root, "p.q"), 1));
  EXPECT_FALSE(editor.header_names_table(table_at(root, "s"), 1));  // made by [s.t]
  EXPECT_TRUE(editor.header_names_table(table_at(root, "s.t"), 2));
  EXPECT_FALSE(editor.header_names_table(table_at(root, "p.d"), 2));  // dotted, no header

  // line_text returns the line without its line end. span_text returns the value's whole source
  // across lines, quotes included.
  EXPECT_EQ(editor.line_text(4), "d.e = \"\"\"");
  EXPECT_EQ(editor.span_text(find(root, "p.d.e").node->source()), "\"\"\"\nmulti\"\"\"");
  // For a table made by dotted keys the prefix is the key text before the child's name, dot
  // included. s, which no dotted key makes, has none.
  EXPECT_EQ(editor.statement_key_prefix(table_at(root, "p.d")), "d.");
  EXPECT_EQ(editor.statement_key_prefix(table_at(root, "s")), std::nullopt);

  // A header with a quoted segment and inner spaces still names a.b. The dotted prefixes are
  // counted from the header's table: x.y. for a.b.x.y and x. for a.b.x.
  const std::string spaced = "[ \"a\" . b ]\n  x.y.z = 1\n";
  const toml::table spaced_root = parse_or_fail(spaced);
  TomlTextEditor spaced_editor(spaced);
  EXPECT_TRUE(spaced_editor.header_names_table(table_at(spaced_root, "a.b"), 2));
  EXPECT_EQ(spaced_editor.statement_key_prefix(table_at(spaced_root, "a.b.x.y")), "x.y.");
  EXPECT_EQ(spaced_editor.statement_key_prefix(table_at(spaced_root, "a.b.x")), "x.");
}

TEST(TomlTextEditor, InlineTablesAreReadAsWritten) {
  struct Entry {
    std::vector<std::string> path;
    std::string value;
  };
  struct Case {
    std::string braces;
    std::vector<Entry> entries;
  };
  // Each entry's path holds unquoted segments, and its value keeps its exact source text. Commas
  // and braces inside strings, nested inline tables, and arrays with comments and line breaks do
  // not split entries.
  const std::vector<Case> cases = {
      {"{}", {}},
      {"{ a = 1 }", {{{"a"}, "1"}}},
      {"{a=1,b=2}", {{{"a"}, "1"}, {{"b"}, "2"}}},
      {"{ a = 1, b.c = [2, 3], d = { e = 1, f = 2 } }",
       {{{"a"}, "1"}, {{"b", "c"}, "[2, 3]"}, {{"d"}, "{ e = 1, f = 2 }"}}},
      {"{ \"q,}\" = 'x,y}', 'l' = \"\\\",\" }", {{{"q,}"}, "'x,y}'"}, {{"l"}, "\"\\\",\""}}},
      {"{ m = \"\"\"a, \"b\"\"\"\", n = '''c,}''' }", {{{"m"}, "\"\"\"a, \"b\"\"\"\""}, {{"n"}, "'''c,}'''"}}},
      {"{ a = [\n  1, # one, two\n  2,\n], z = 9 }", {{{"a"}, "[\n  1, # one, two\n  2,\n]"}, {{"z"}, "9"}}},
      {"{ \"a.b\".c = \"é\" }", {{{"a.b", "c"}, "\"é\""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.braces);
    auto read = cvn::read_toml_inline_table(c.braces);
    ASSERT_TRUE(read.ok()) << read.error();
    ASSERT_EQ(read->size(), c.entries.size());
    std::vector<std::string> rendered;
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      EXPECT_EQ((*read)[i].path, c.entries[i].path);
      EXPECT_EQ((*read)[i].value, c.entries[i].value);
      // Each entry is rendered back so the loop can rebuild the braces from the pieces alone.
      rendered.push_back(cvn::render_toml_inline_entry((*read)[i]));
    }
    // Entries written back as they were read make the same table.
    const toml::table before = parse_or_fail("t = " + c.braces);
    const toml::table after = parse_or_fail("t = " + cvn::toml_inline_table(rendered));
    // Comparing parsed tables, not text, checks that the read-and-render round trip keeps every
    // key and value.
    EXPECT_EQ(before, after);
  }

  // An entry that does not parse on its own is reported with the parser's own description.
  std::string description;
  // The expected message is taken from the parser itself, so the test does not depend on toml++'s
  // wording.
  try {
    (void)toml::parse("b");
  } catch (const toml::parse_error& error) {
    description = std::string(error.description());
  }
  ASSERT_FALSE(description.empty());
  // An empty entry between commas gives the bare message. A key without a value gets the parser's
  // description appended after a colon.
  const std::vector<std::pair<std::string, std::string>> failures = {
      {"{ a = 1, , b = 2 }", "cannot read inline table entry"},
      {"{ a = 1, b }", "cannot read inline table entry: " + description},
  };
  for (const auto& [braces, error] : failures) {
    SCOPED_TRACE(braces);
    auto read = cvn::read_toml_inline_table(braces);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), error);
  }
}

TEST(TomlTextEditor, FreshValuesAndKeysRender) {
  const std::vector<std::pair<std::string, std::string>> strings = {
      {"", "\"\""},
      {"plain https://x/v1", "\"plain https://x/v1\""},
      {"quote \" backslash \\", "\"quote \\\" backslash \\\\\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001F\\u007F\""},
      {"'single' #not a comment", "\"'single' #not a comment\""},
      {"非 ASCII – ü 😀", "\"非 ASCII – ü 😀\""},
  };
  for (const auto& [value, rendered] : strings) {
    SCOPED_TRACE(rendered);
    EXPECT_EQ(cvn::toml_basic_string(value), rendered);
    // Parsing the rendered form back must give the original string, NUL bytes included.
    EXPECT_EQ(parse_or_fail("k = " + rendered)["k"].value<std::string>(), value);
  }

  // In these cases a key stays bare when it has only ASCII letters, digits, hyphens and
  // underscores; dots, spaces, the empty key and non-ASCII letters get quoted.
  EXPECT_EQ(cvn::toml_key("corvane"), "corvane");
  EXPECT_EQ(cvn::toml_key("relay-2_b"), "relay-2_b");
  EXPECT_EQ(cvn::toml_key("a.b"), "\"a.b\"");
  EXPECT_EQ(cvn::toml_key(""), "\"\"");
  EXPECT_EQ(cvn::toml_key("my relay"), "\"my relay\"");
  EXPECT_EQ(cvn::toml_key("é"), "\"é\"");
  EXPECT_EQ(cvn::toml_dotted_key({"model_providers", "my relay", "x"}), "model_providers.\"my relay\".x");
  EXPECT_EQ(cvn::toml_inline_table({}), "{}");
  EXPECT_EQ(cvn::toml_inline_table({"a = 1", "b = 2"}), "{ a = 1, b = 2 }");
  // The third field is used verbatim when it is non-empty, as with "a=1". Otherwise the entry is
  // built from its path and value, with each segment quoted as needed.
  EXPECT_EQ(cvn::render_toml_inline_entry({{"a b", "c"}, "1", ""}), "\"a b\".c = 1");
  EXPECT_EQ(cvn::render_toml_inline_entry({{"a"}, "1", "a=1"}), "a=1");
}

}  // namespace
