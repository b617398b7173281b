// SPDX-License-Identifier: MIT
#include "core/save_failure.hpp"

#include <cerrno>
#include <cstring>

#include "core/placeholders.hpp"

namespace tarvio::core::save_failure {
namespace {

// Turns the errno of a failed write into one sentence in the user's language. save_failed_text
// picks a table by language tag, reason_text maps the errno to a short reason, and
// fill_placeholders joins reason and path. The tables follow the field order of SaveFailureTexts;
// as every field is a string_view, swapped entries would still compile and give the wrong reason.
constexpr SaveFailureTexts kEnglish{"Could not save {path}: {reason}", "the disk is full", "permission denied",
                                    "the disk is read-only", "the folder does not exist", "write error ({error})"};
constexpr SaveFailureTexts kChinese{"无法保存 {path}: {reason}", "磁盘已满", "没有写入权限",
                                    "磁盘是只读的", "文件夹不存在", "写入错误({error})"};
constexpr SaveFailureTexts kGerman{"{path} konnte nicht gespeichert werden: {reason}", "der Datenträger ist voll",
                                   "keine Schreibberechtigung", "der Datenträger ist schreibgeschützt",
                                   "der Ordner existiert nicht", "Schreibfehler ({error})"};
constexpr SaveFailureTexts kJapanese{"{path} を保存できませんでした: {reason}", "ディスクの空き容量がありません",
                                     "書き込み権限がありません", "ディスクは読み取り専用です",
                                     "フォルダーが存在しません", "書き込みエラー({error})"};
constexpr SaveFailureTexts kSpanish{"No se pudo guardar {path}: {reason}", "el disco está lleno",
                                    "no hay permiso de escritura", "el disco es de solo lectura",
                                    "la carpeta no existe", "error de escritura ({error})"};

std::string reason_text(const SaveFailureTexts& texts, int error_number) {
  switch (error_number) {
    case ENOSPC:
    // A used-up quota reads the same as a full disk.
    case EDQUOT: return std::string(texts.no_space);
    case EACCES:
    case EPERM: return std::string(texts.denied);
    case EROFS: return std::string(texts.read_only);
    case ENOENT:
    case ENOTDIR: return std::string(texts.no_folder);
    default:
      // The system's text follows the process locale, so it can differ in language from the
      // sentence around it.
      return core::placeholders::fill_placeholders(texts.write_error, {{"error", std::strerror(error_number)}});
  }
}

}  // namespace

// The match is exact: "de-AT" or "zh" reads English.
const SaveFailureTexts& save_failure_texts(std::string_view language) {
  if (language == "zh-CN") return kChinese;
  if (language == "de") return kGerman;
  if (language == "ja") return kJapanese;
  if (language == "es") return kSpanish;
  return kEnglish;
}

// For example "/ro/a.png" with EROFS in English gives "Could not save /ro/a.png: the disk is
// read-only".
std::string save_failed_text(std::string_view language, std::string_view path, int error_number) {
  const auto& texts = save_failure_texts(language);
  // The reason first: a path that holds "{reason}" stays as it is.
  return core::placeholders::fill_placeholders(
      texts.failed, {{"reason", reason_text(texts, error_number)}, {"path", std::string(path)}});
}

}  // namespace tarvio::core::save_failure
