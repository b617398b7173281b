// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// ONNX Runtime, loaded with dlopen. No runtime header exists on our machines, so
// the slots of the C API table we call are declared here, all in one place
// (slot numbers from the runtime's public ABI; entries are only ever appended).
// Every object here belongs to the thread that holds the pipeline cache lock.
namespace tarvio::ocr::runtime {

struct OrtStatus;
struct OrtEnv;
struct OrtSession;
struct OrtSessionOptions;
struct OrtRunOptions;
struct OrtValue;
struct OrtMemoryInfo;
struct OrtAllocator;
struct OrtTensorTypeAndShapeInfo;

// The C API version we bind.
inline constexpr std::uint32_t kApiVersion = 31;

// The typed slots of the runtime's function table that we call, under the
// C API's own names so each can be checked against its header.
// NOLINTBEGIN(readability-identifier-naming): the slots keep the C API's names.
struct Api {
  int (*GetErrorCode)(const OrtStatus*);                                           // 1
  const char* (*GetErrorMessage)(const OrtStatus*);                                // 2
  OrtStatus* (*CreateEnv)(int level, const char* logid, OrtEnv**);                 // 3
  OrtStatus* (*CreateSession)(const OrtEnv*, const char* model_path,
                              const OrtSessionOptions*, OrtSession**);             // 7
  OrtStatus* (*CreateSessionFromArray)(const OrtEnv*, const void* model_data,
                                       std::size_t model_data_length,
                                       const OrtSessionOptions*, OrtSession**);    // 8
  OrtStatus* (*Run)(OrtSession*, const OrtRunOptions*, const char* const* input_names,
                    const OrtValue* const* inputs, std::size_t input_count,
                    const char* const* output_names, std::size_t output_count,
                    OrtValue** outputs);                                           // 9
  OrtStatus* (*CreateSessionOptions)(OrtSessionOptions**);                         // 10
  OrtStatus* (*DisableMemPattern)(OrtSessionOptions*);                             // 17
  OrtStatus* (*DisableCpuMemArena)(OrtSessionOptions*);                            // 19
  OrtStatus* (*SetIntraOpNumThreads)(OrtSessionOptions*, int threads);             // 24
  OrtStatus* (*SessionGetInputCount)(const OrtSession*, std::size_t*);             // 30
  OrtStatus* (*SessionGetOutputCount)(const OrtSession*, std::size_t*);            // 31
  OrtStatus* (*SessionGetInputName)(const OrtSession*, std::size_t, OrtAllocator*,
                                    char**);                                       // 36
  OrtStatus* (*SessionGetOutputName)(const OrtSession*, std::size_t, OrtAllocator*,
                                     char**);                                      // 37
  OrtStatus* (*CreateTensorWithDataAsOrtValue)(const OrtMemoryInfo*, void* data,
                                               std::size_t byte_len, const std::int64_t* shape,
                                               std::size_t shape_len, int element_type,
                                               OrtValue**);                        // 49
  OrtStatus* (*IsTensor)(const OrtValue*, int*);                                   // 50
  OrtStatus* (*GetTensorMutableData)(OrtValue*, void**);                           // 51
  OrtStatus* (*GetTensorElementType)(const OrtTensorTypeAndShapeInfo*, int*);      // 60
  OrtStatus* (*GetDimensionsCount)(const OrtTensorTypeAndShapeInfo*, std::size_t*);  // 61
  OrtStatus* (*GetDimensions)(const OrtTensorTypeAndShapeInfo*, std::int64_t*,
                              std::size_t);                                        // 62
  OrtStatus* (*GetTensorShapeElementCount)(const OrtTensorTypeAndShapeInfo*,
                                           std::size_t*);                          // 64
  OrtStatus* (*GetTensorTypeAndShape)(const OrtValue*, OrtTensorTypeAndShapeInfo**);  // 65
  OrtStatus* (*CreateCpuMemoryInfo)(int allocator_type, int mem_type,
                                    OrtMemoryInfo**);                              // 69
  OrtStatus* (*AllocatorFree)(OrtAllocator*, void*);                               // 76
  OrtStatus* (*GetAllocatorWithDefaultOptions)(OrtAllocator**);                    // 78
  void (*ReleaseEnv)(OrtEnv*);                                                     // 92
  void (*ReleaseStatus)(OrtStatus*);                                               // 93
  void (*ReleaseMemoryInfo)(OrtMemoryInfo*);                                       // 94
  void (*ReleaseSession)(OrtSession*);                                             // 95
  void (*ReleaseValue)(OrtValue*);                                                 // 96
  void (*ReleaseTensorTypeAndShapeInfo)(OrtTensorTypeAndShapeInfo*);               // 99
  void (*ReleaseSessionOptions)(OrtSessionOptions*);                               // 100
};
// NOLINTEND(readability-identifier-naming)

// The loaded library and its bound table. Owns the dlopen handle.
class Library {
 public:
  // Loads the library from `path` (empty: the loader's default lookup of
  // "libonnxruntime.so.1") and binds API version 31. The error is the loader's
  // or the runtime's own text.
  static std::expected<std::unique_ptr<Library>, std::string> open(
      const std::filesystem::path& path);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  const Api& api() const { return api_; }
  std::string version() const { return version_; }

 private:
  Library(void* handle, const Api& api, std::string version)
      : handle_(handle), api_(api), version_(std::move(version)) {}
  void* handle_;
  Api api_;
  std::string version_;
};

// One runtime environment.
class Env {
 public:
  static std::expected<std::unique_ptr<Env>, std::string> create(const Library& lib,
                                                                 const char* name);
  ~Env();
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;
  const OrtEnv* get() const { return env_; }

 private:
  Env(const Library& lib, OrtEnv* env) : lib_(lib), env_(env) {}
  const Library& lib_;
  OrtEnv* env_;
};

// A first output read as a float tensor; keeps the runtime's value alive.
struct FloatOutput {
  std::vector<std::int64_t> dims;
  std::span<const float> data;
  std::shared_ptr<OrtValue> holder;
};

// Which step of a run failed, so the caller can name its stage.
enum class RunStep { Input, Run, Output };

struct RunError {
  RunStep step;
  std::string message;
};

// How a session uses threads and memory; none of it changes an answer.
// Page faults are what a run costs most on a fresh buffer (a 4K detection
// took 14 s without the runtime's memory arena and 1.9 s with it), so both
// sessions keep the arena. The detection session plans no memory pattern: the
// pattern is one block for the run's whole peak, and without it the arena
// reuses what earlier layers freed (4K peak 0.72 GB against 1.23 GB).
struct SessionTuning {
  int intra_op_threads = 0;  // 0 keeps the runtime's choice
  bool memory_arena = true;
  bool memory_pattern = true;
};

class Session {
 public:
  static std::expected<std::unique_ptr<Session>, std::string> create(
      const Library& lib, const Env& env, const std::filesystem::path& model,
      SessionTuning tuning = {});
  // The same from the model's bytes, which the runtime reads during the call
  // only.
  static std::expected<std::unique_ptr<Session>, std::string> create_from_bytes(
      const Library& lib, const Env& env, std::string_view model, SessionTuning tuning = {});
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  std::expected<std::vector<std::string>, std::string> input_names() const;
  std::expected<std::vector<std::string>, std::string> output_names() const;

  // Runs with one float input bound to `input_name` and answers the first
  // output. `data` must hold the product of `shape` values.
  std::expected<FloatOutput, RunError> run_float(const std::string& input_name,
                                                 std::span<const std::int64_t> shape,
                                                 std::span<float> data) const;

 private:
  Session(const Library& lib, OrtSession* session) : lib_(lib), session_(session) {}
  std::expected<std::vector<std::string>, std::string> names(bool inputs) const;
  const Library& lib_;
  OrtSession* session_;
};

}  // namespace tarvio::ocr::runtime
