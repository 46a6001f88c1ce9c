/*
 * Checks how SettingsFile reads, classifies, renders and writes a flat JSON settings file in the
 * test environment's config folder. read gives a state (Valid, Missing or Malformed) with a map of
 * text entries, and render and write turn such a map back into JSON. The tests share one path, and
 * the environment resets the folders only once, so each test first sets up the file state it
 * needs.
 */
#include "SettingsFile.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "test_environment.h"

namespace {

// root() is filled in only when the global environment's SetUp runs, so the path is built inside
// each test rather than at static initialisation.
QString path() { return kesttest::root() + "/config/quorvane/config.json"; }

TEST(SettingsFile, ReadsNonTextValuesAsText) {
  kesttest::writeFile(path(), R"({"a": 100, "b": 0.75, "c": true, "d": false, "e": "x", "f": null,
                                  "g": [1, 2], "h": {"k": 1}, "i": -3})");
  const auto contents = SettingsFile::read(path());
  ASSERT_EQ(contents.state, SettingsFile::State::Valid);
  // Numbers keep their JSON text (100, not 100.0), true and false become 1 and 0, null becomes
  // empty, and arrays and objects come back as compact JSON.
  const QMap<QString, QString> expected{{"a", "100"}, {"b", "0.75"}, {"c", "1"}, {"d", "0"}, {"e", "x"},
                                        {"f", ""},    {"g", "[1,2]"}, {"h", "{\"k\":1}"}, {"i", "-3"}};
  EXPECT_EQ(contents.entries, expected);
}

TEST(SettingsFile, ClassifiesMissingAndMalformed) {
  QDir().mkpath(kesttest::root() + "/config/quorvane");
  QFile::remove(path());
  EXPECT_EQ(SettingsFile::read(path()).state, SettingsFile::State::Missing);
  // Each case is either not JSON or valid JSON whose top level is not an object; both must give
  // Malformed with no entries.
  for (const char* text : {"", "{", "[1,2]", "\"text\"", "{\"a\": }", "not json"}) {
    kesttest::writeFile(path(), text);
    const auto contents = SettingsFile::read(path());
    EXPECT_EQ(contents.state, SettingsFile::State::Malformed) << text;
    EXPECT_TRUE(contents.entries.isEmpty()) << text;
  }
}

TEST(SettingsFile, RendersSortedLinesAndStaysValidJsonWithAwkwardValues) {
  // The keys are out of order, and one value holds a quote, a backslash and a newline that render
  // must escape for the text to parse again.
  const QMap<QString, QString> entries{{"z", "1"}, {"a", "quote\" back\\slash\nline"}, {"m", "0.75,0.85"}};
  const QString text = SettingsFile::render(entries);
  // QMap iterates in key order, so a comes first and z comes last, with no trailing comma.
  EXPECT_TRUE(text.startsWith("{\n  \"a\": "));
  EXPECT_TRUE(text.endsWith("  \"z\": \"1\"\n}\n"));
  EXPECT_TRUE(text.contains("  \"m\": \"0.75,0.85\",\n"));
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
  ASSERT_TRUE(doc.isObject());
  EXPECT_EQ(doc.object().value("a").toString(), entries.value("a"));
}

TEST(SettingsFile, WriteCreatesFolderAndRoundTrips) {
  // With the folder gone, write has to create it.
  QDir(kesttest::root() + "/config/quorvane").removeRecursively();
  const QMap<QString, QString> entries{{"k", "v"}, {"n", "2"}};
  ASSERT_TRUE(SettingsFile::write(path(), entries));
  EXPECT_EQ(SettingsFile::read(path()).entries, entries);
  // No temporary files are left behind.
  EXPECT_EQ(QDir(kesttest::root() + "/config/quorvane").entryList(QDir::Files), QStringList{"config.json"});
}

TEST(SettingsFile, WriteFailureIsReported) {
  // A folder that cannot exist (its parent is a file) fails even for root.
  const QString blocker = kesttest::root() + "/config/blocker";
  kesttest::writeFile(blocker, "not a folder");
  EXPECT_FALSE(SettingsFile::write(blocker + "/quorvane/config.json", {{"k", "v"}}));
  // The failed write must leave the blocking file as it was.
  EXPECT_EQ(kesttest::readFile(blocker), "not a folder");
  EXPECT_FALSE(SettingsFile::write(QString(), {{"k", "v"}}));
}

}  // namespace
