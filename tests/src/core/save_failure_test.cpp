// SPDX-License-Identifier: MIT
#include "core/save_failure.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include <nlohmann/json.hpp>

namespace tarvio::core::save_failure {
namespace {

// The back end's copies of the page catalogue's texts.
TEST(SaveFailureTexts, EqualThePageCatalogue) {
  // The path is set by a macro at build time. The catalogue maps a text's key to an object with
  // one string per language.
  std::ifstream file(TARVIO_BACKEND_TEXTS_JSON);
  ASSERT_TRUE(file) << "missing " << TARVIO_BACKEND_TEXTS_JSON;
  const auto catalogue = nlohmann::json::parse(file);
  // Only the languages named here are compared, so a new translation in the back end has to be
  // added to this list to be covered.
  for (const char* language : {"en", "zh-CN", "de", "ja", "es"}) {
    SCOPED_TRACE(language);
    const auto& texts = save_failure_texts(language);
    // The at() calls throw on a missing key or language, so a text that was renamed or dropped in
    // the catalogue fails the test too.
    EXPECT_EQ(catalogue.at("toolbar.saveFailed").at(language), texts.failed);
    EXPECT_EQ(catalogue.at("toolbar.saveNoSpace").at(language), texts.no_space);
    EXPECT_EQ(catalogue.at("toolbar.saveDenied").at(language), texts.denied);
    EXPECT_EQ(catalogue.at("toolbar.saveReadOnly").at(language), texts.read_only);
    EXPECT_EQ(catalogue.at("toolbar.saveNoFolder").at(language), texts.no_folder);
    EXPECT_EQ(catalogue.at("toolbar.saveWriteError").at(language), texts.write_error);
  }
}

// Several error numbers share one reason: ENOSPC and EDQUOT mean a full disk, ENOENT and ENOTDIR a
// missing folder, EACCES and EPERM a lack of permission. EIO has no reason of its own and reads as
// a write error with the system's own wording in brackets.
TEST(SaveFailureTexts, TheReasonFollowsTheErrorAndTheLanguage) {
  struct Case {
    const char* language;
    int error;
    const char* text;
  } cases[] = {
      {"en", ENOSPC, "Could not save /mnt/a.png: the disk is full"},
      {"en", EDQUOT, "Could not save /mnt/a.png: the disk is full"},
      {"zh-CN", ENOSPC, "无法保存 /mnt/a.png: 磁盘已满"},
      {"de", EACCES, "/mnt/a.png konnte nicht gespeichert werden: keine Schreibberechtigung"},
      {"ja", EROFS, "/mnt/a.png を保存できませんでした: ディスクは読み取り専用です"},
      {"es", ENOENT, "No se pudo guardar /mnt/a.png: la carpeta no existe"},
      {"es", EIO, "No se pudo guardar /mnt/a.png: error de escritura (Input/output error)"},
      // Other languages, and other spellings of these, read English.
      {"fr", EPERM, "Could not save /mnt/a.png: permission denied"},
      {"zh-cn", ENOTDIR, "Could not save /mnt/a.png: the folder does not exist"},
  };
  // The path goes in unchanged, at the place where each language's sentence wants it: first in
  // German, after the verb in English.
  for (const auto& c : cases) EXPECT_EQ(save_failed_text(c.language, "/mnt/a.png", c.error), c.text) << c.language;
  // A path that looks like a placeholder is shown as it is.
  EXPECT_EQ(save_failed_text("en", "/x/{reason}.png", ENOSPC), "Could not save /x/{reason}.png: the disk is full");
}

}  // namespace
}  // namespace tarvio::core::save_failure
