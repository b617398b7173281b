// SPDX-License-Identifier: MIT
// The system recognizer on Linux: libtesseract with the language data packages
// (tesseract-ocr-eng, -chi-sim, …). Engines are started per language set and
// kept for reuse; a call borrows one, so overlapping calls never share one.
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "platform/env.hpp"
#include "platform/system_ocr.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kIdleEnginesPerLanguage = 2;

std::vector<fs::path> tessdata_candidates() {
  std::vector<fs::path> out;
  if (auto prefix = env_value("TESSDATA_PREFIX"); prefix && !prefix->empty()) {
    out.emplace_back(*prefix);
    out.emplace_back(fs::path(*prefix) / "tessdata");
  }
  for (const char* dir : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
                          "/usr/share/tessdata"}) {
    out.emplace_back(dir);
  }
  return out;
}

std::vector<std::string> languages_in(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    const fs::path& file = it->path();
    if (file.extension() == ".traineddata" && file.stem() != "osd") names.push_back(file.stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The first candidate folder that holds language data, with its languages.
std::pair<fs::path, std::vector<std::string>> find_tessdata() {
  for (const auto& dir : tessdata_candidates()) {
    auto names = languages_in(dir);
    if (!names.empty()) return {dir, std::move(names)};
  }
  return {};
}

using Engine = std::unique_ptr<tesseract::TessBaseAPI>;

// Debian's libtesseract runs its LSTM steps in OpenMP teams of a fixed size
// (a num_threads clause), meeting at a barrier after each tiny step. On a busy
// machine a descheduled team member stalls every step: three small crops took
// 36 s instead of 2.2 s on a loaded 8-core machine. Allowing no active
// parallel level makes every team one thread (the clause cannot override it).
// Remove when the library is built without OpenMP.
namespace workaround_openmp_spin {
void single_thread_for_this_caller() { omp_set_max_active_levels(0); }
}  // namespace workaround_openmp_spin

tesseract::PageSegMode page_mode(OcrLayout layout) {
  switch (layout) {
    case OcrLayout::SingleLine: return tesseract::PSM_SINGLE_LINE;
    case OcrLayout::Block: return tesseract::PSM_SINGLE_BLOCK;
    case OcrLayout::Auto: return tesseract::PSM_AUTO;
  }
  return tesseract::PSM_SINGLE_BLOCK;
}

std::string take_text(char* text) {
  std::string out = text != nullptr ? text : "";
  delete[] text;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

SystemOcrPage read_page(tesseract::TessBaseAPI& api) {
  SystemOcrPage page;
  page.text = take_text(api.GetUTF8Text());
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (!it || it->Empty(tesseract::RIL_WORD)) return page;
  do {
    if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE) || page.lines.empty()) {
      page.lines.push_back({take_text(it->GetUTF8Text(tesseract::RIL_TEXTLINE)), {}});
    }
    int left = 0, top = 0, right = 0, bottom = 0;
    std::string word = take_text(it->GetUTF8Text(tesseract::RIL_WORD));
    if (word.empty() || !it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) continue;
    page.lines.back().words.push_back({std::move(word), static_cast<float>(left), static_cast<float>(top),
                                       static_cast<float>(right - left), static_cast<float>(bottom - top),
                                       it->Confidence(tesseract::RIL_WORD)});
  } while (it->Next(tesseract::RIL_WORD));
  return page;
}

void close_idle_engines_at_exit();

class TesseractOcr final : public SystemOcr {
 public:
  std::vector<std::string> installed_languages() override { return find_tessdata().second; }

  Result<SystemOcrPage> recognize(const GreyImage& image, const SystemOcrRequest& request) override {
    auto engine = borrow(request.languages);
    if (!engine) return std::unexpected(engine.error());
    tesseract::TessBaseAPI& api = **engine;
    workaround_openmp_spin::single_thread_for_this_caller();
    api.SetPageSegMode(page_mode(request.layout));
    api.SetImage(image.pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height), 1,
                 static_cast<int>(image.width));
    // Screens have no physical resolution; this is what Tesseract would guess,
    // said once so it does not warn about it on every call.
    api.SetSourceResolution(70);
    if (api.Recognize(nullptr) != 0) {
      api.Clear();
      return fail(ErrorCode::Failed, "recognition failed");
    }
    SystemOcrPage page = read_page(api);
    api.Clear();
    give_back(request.languages, std::move(*engine));
    return page;
  }

 private:
  Result<Engine> borrow(const std::string& languages) {
    {
      std::lock_guard lock(mutex_);
      auto found = idle_.find(languages);
      if (found != idle_.end()) {
        Engine engine = std::move(found->second);
        idle_.erase(found);
        return engine;
      }
    }
    auto [dir, names] = find_tessdata();
    if (names.empty()) {
      return fail(ErrorCode::Unavailable, "no Tesseract language data installed (package tesseract-ocr-eng)");
    }
    auto engine = std::make_unique<tesseract::TessBaseAPI>();
    if (engine->Init(dir.c_str(), languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
      return fail(ErrorCode::Unavailable, "cannot load language data " + languages + " from " + dir.string());
    }
    close_idle_engines_at_exit();
    return engine;
  }

  void give_back(const std::string& languages, Engine engine) {
    std::lock_guard lock(mutex_);
    if (!closing_ && idle_.count(languages) < kIdleEnginesPerLanguage) idle_.emplace(languages, std::move(engine));
  }

 public:
  // At exit: ends the idle engines before the library's own caches go (it
  // warns about every engine still alive then); busy ones end with their call.
  void close() {
    std::lock_guard lock(mutex_);
    closing_ = true;
    idle_.clear();
  }

 private:
  std::mutex mutex_;
  std::multimap<std::string, Engine> idle_;  // guarded by mutex_
  bool closing_ = false;                      // guarded by mutex_
};

// Never destroyed: engines may still be in use by a worker at exit.
TesseractOcr& instance() {
  static TesseractOcr* created = new TesseractOcr();
  return *created;
}

// Registered after the first engine started, so it runs before the
// library's caches (made by that start) are destroyed.
void close_idle_engines_at_exit() {
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit([] { instance().close(); }); });
}

}  // namespace

SystemOcr& system_ocr() { return instance(); }

}  // namespace platform
