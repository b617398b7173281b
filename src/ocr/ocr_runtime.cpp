// SPDX-License-Identifier: MIT
#include "ocr/ocr_runtime.hpp"

#include <dlfcn.h>
#include <fmt/format.h>

namespace tarvio::ocr::runtime {
namespace {

// Loads ONNX Runtime with dlopen and drives it through its C function table, so the program needs
// no link-time dependency on it. Control goes from opening the library to creating an environment,
// then a session, then running one float input and reading the first output. Failures of the
// runtime come back as status objects, which are turned into strings and released at one place.
// Environments, sessions and output tensors are released through function pointers into the loaded
// library, so the library object must be destroyed after all of them.
constexpr int kLoggingLevelWarning = 2;
// Used for both the input tensor and the check of the output, so changing it affects both
// directions.
constexpr int kElementTypeFloat = 1;
constexpr int kArenaAllocator = 1;
constexpr int kMemTypeDefault = 0;

// NOLINTBEGIN(readability-identifier-naming): the slots keep the C API's names.
struct ApiBase {
  // The library hands out a pointer to its own struct of this layout, so the two fields must keep
  // this order; swapping them would call the wrong function.
  const void* (*GetApi)(std::uint32_t version);
  const char* (*GetVersionString)();
};
// NOLINTEND(readability-identifier-naming)

using Slot = void (*)();

template <typename Fn>
void bind(Fn& out, const Slot* table, std::size_t slot) {
  // The function type is taken from the field, and the cast accepts any signature, so a wrong slot
  // or field type compiles and fails only when called.
  out = reinterpret_cast<Fn>(table[slot]);
}

Api bind_table(const Slot* t) {
  // A slot number is the position of a function in the runtime's table, counted from 0: Run in
  // slot 9 is the tenth pointer. Number and field belong together; fields without a bind stay
  // null.
  Api a{};
  bind(a.GetErrorCode, t, 1);
  bind(a.GetErrorMessage, t, 2);
  bind(a.CreateEnv, t, 3);
  bind(a.CreateSession, t, 7);
  bind(a.CreateSessionFromArray, t, 8);
  bind(a.Run, t, 9);
  bind(a.CreateSessionOptions, t, 10);
  bind(a.DisableMemPattern, t, 17);
  bind(a.DisableCpuMemArena, t, 19);
  bind(a.SetIntraOpNumThreads, t, 24);
  bind(a.SessionGetInputCount, t, 30);
  bind(a.SessionGetOutputCount, t, 31);
  bind(a.SessionGetInputName, t, 36);
  bind(a.SessionGetOutputName, t, 37);
  bind(a.CreateTensorWithDataAsOrtValue, t, 49);
  bind(a.IsTensor, t, 50);
  bind(a.GetTensorMutableData, t, 51);
  bind(a.GetTensorElementType, t, 60);
  bind(a.GetDimensionsCount, t, 61);
  bind(a.GetDimensions, t, 62);
  bind(a.GetTensorShapeElementCount, t, 64);
  bind(a.GetTensorTypeAndShape, t, 65);
  bind(a.CreateCpuMemoryInfo, t, 69);
  bind(a.AllocatorFree, t, 76);
  bind(a.GetAllocatorWithDefaultOptions, t, 78);
  bind(a.ReleaseEnv, t, 92);
  bind(a.ReleaseStatus, t, 93);
  bind(a.ReleaseMemoryInfo, t, 94);
  bind(a.ReleaseSession, t, 95);
  bind(a.ReleaseValue, t, 96);
  bind(a.ReleaseTensorTypeAndShapeInfo, t, 99);
  bind(a.ReleaseSessionOptions, t, 100);
  return a;
}

// Turns a status into its message and releases it; empty optional = success.
std::expected<void, std::string> check(const Api& api, OrtStatus* status) {
  if (status == nullptr) return {};
  // The text belongs to the status, so it is copied before the release.
  std::string message = api.GetErrorMessage(status);
  api.ReleaseStatus(status);
  return std::unexpected(std::move(message));
}

}  // namespace

std::expected<std::unique_ptr<Library>, std::string> Library::open(
    const std::filesystem::path& path) {
  // A bare file name lets the dynamic loader look through its usual search paths.
  const std::string name = path.empty() ? std::string("libonnxruntime.so.1") : path.string();
  // RTLD_NOW resolves symbols here, so an unresolved one fails the load and not a later call;
  // RTLD_LOCAL keeps the library's symbols from being used by libraries loaded later.
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return std::unexpected(std::string(dlerror()));
  auto entry = reinterpret_cast<const ApiBase* (*)()>(dlsym(handle, "OrtGetApiBase"));
  if (entry == nullptr) {
    // Read before dlclose, which can replace or clear the pending error text.
    std::string error = dlerror();
    dlclose(handle);
    return std::unexpected(std::move(error));
  }
  const ApiBase* base = entry();
  const char* version = base ? base->GetVersionString() : nullptr;
  // The runtime returns null for an API version it does not offer; a null base also leaves the
  // table null, so the one test below covers both cases.
  const void* table = base ? base->GetApi(kApiVersion) : nullptr;
  if (table == nullptr) {
    dlclose(handle);
    return std::unexpected(fmt::format("ONNX Runtime {} does not provide C API version {}",
                                       version ? version : "(unknown)", kApiVersion));
  }
  // From here the Library owns the handle and closes it in its destructor; the failing paths above
  // close it themselves.
  return std::unique_ptr<Library>(
      new Library(handle, bind_table(static_cast<const Slot*>(table)), version ? version : ""));
}

// After this the bound pointers lead into unmapped code, so nothing created through them may still
// be alive.
Library::~Library() { dlclose(handle_); }

std::expected<std::unique_ptr<Env>, std::string> Env::create(const Library& lib, const char* name) {
  OrtEnv* env = nullptr;
  if (auto ok = check(lib.api(), lib.api().CreateEnv(kLoggingLevelWarning, name, &env)); !ok) {
    return std::unexpected(ok.error());
  }
  return std::unique_ptr<Env>(new Env(lib, env));
}

Env::~Env() { lib_.api().ReleaseEnv(env_); }

namespace {

// Options for `tuning`, handed to `make` (which creates the session from a
// path or from bytes) and released after it.
template <typename Make>
std::expected<OrtSession*, std::string> create_session(const Api& api, SessionTuning tuning,
                                                       Make make) {
  OrtSessionOptions* options = nullptr;
  if (auto ok = check(api, api.CreateSessionOptions(&options)); !ok) {
    return std::unexpected(ok.error());
  }
  // A thread count of 0 or less leaves the runtime's own default in place.
  auto ok = tuning.intra_op_threads > 0
                ? check(api, api.SetIntraOpNumThreads(options, tuning.intra_op_threads))
                : std::expected<void, std::string>();
  // Each step runs only while `ok` holds, so the first error is the one reported and no session is
  // created from half-set options.
  if (ok && !tuning.memory_arena) ok = check(api, api.DisableCpuMemArena(options));
  if (ok && !tuning.memory_pattern) ok = check(api, api.DisableMemPattern(options));
  OrtSession* session = nullptr;
  if (ok) ok = check(api, make(options, &session));
  // Reached on success and failure alike, because errors are collected in `ok` instead of returned
  // early.
  api.ReleaseSessionOptions(options);
  if (!ok) return std::unexpected(ok.error());
  return session;
}

}  // namespace

std::expected<std::unique_ptr<Session>, std::string> Session::create(
    const Library& lib, const Env& env, const std::filesystem::path& model, SessionTuning tuning) {
  const Api& api = lib.api();
  auto session = create_session(api, tuning, [&](OrtSessionOptions* options, OrtSession** out) {
    return api.CreateSession(env.get(), model.c_str(), options, out);
  });
  if (!session) return std::unexpected(session.error());
  // Ownership of the raw session passes to the object, whose destructor releases it.
  return std::unique_ptr<Session>(new Session(lib, *session));
}

std::expected<std::unique_ptr<Session>, std::string> Session::create_from_bytes(
    const Library& lib, const Env& env, std::string_view model, SessionTuning tuning) {
  const Api& api = lib.api();
  auto session = create_session(api, tuning, [&](OrtSessionOptions* options, OrtSession** out) {
    // The length is passed along, so the model bytes may contain zeros and need no terminator.
    return api.CreateSessionFromArray(env.get(), model.data(), model.size(), options, out);
  });
  if (!session) return std::unexpected(session.error());
  return std::unique_ptr<Session>(new Session(lib, *session));
}

Session::~Session() { lib_.api().ReleaseSession(session_); }

std::expected<std::vector<std::string>, std::string> Session::input_names() const {
  return names(true);
}

std::expected<std::vector<std::string>, std::string> Session::output_names() const {
  return names(false);
}

std::expected<std::vector<std::string>, std::string> Session::names(bool inputs) const {
  const Api& api = lib_.api();
  std::size_t count = 0;
  // The flag picks the input or output variant of both the count and the name call; the rest of
  // the path is shared.
  auto counted = check(api, inputs ? api.SessionGetInputCount(session_, &count)
                                   : api.SessionGetOutputCount(session_, &count));
  if (!counted) return std::unexpected(counted.error());
  // This is the runtime's shared default allocator, which is not ours to release.
  OrtAllocator* allocator = nullptr;
  if (auto ok = check(api, api.GetAllocatorWithDefaultOptions(&allocator)); !ok) {
    return std::unexpected(ok.error());
  }
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) {
    char* name = nullptr;
    auto ok = check(api, inputs ? api.SessionGetInputName(session_, i, allocator, &name)
                                : api.SessionGetOutputName(session_, i, allocator, &name));
    if (!ok) return std::unexpected(ok.error());
    // The name was allocated by the runtime, so it is copied and then given back to the same
    // allocator. A failed free does not fail the lookup, but check still releases its status.
    out.emplace_back(name);
    check(api, api.AllocatorFree(allocator, name));
  }
  return out;
}

namespace {

std::expected<std::shared_ptr<OrtValue>, std::string> make_tensor(
    const Api& api, std::span<const std::int64_t> shape, std::span<float> data) {
  OrtMemoryInfo* memory = nullptr;
  if (auto ok = check(api, api.CreateCpuMemoryInfo(kArenaAllocator, kMemTypeDefault, &memory));
      !ok) {
    return std::unexpected(ok.error());
  }
  OrtValue* value = nullptr;
  auto ok = check(
      api, api.CreateTensorWithDataAsOrtValue(memory, data.data(), data.size_bytes(), shape.data(),
                                              shape.size(), kElementTypeFloat, &value));
  // Released before the result is tested, so a failed creation does not leak it.
  api.ReleaseMemoryInfo(memory);
  if (!ok) return std::unexpected(ok.error());
  // The deleter frees the runtime's tensor object, not the caller's data.
  return std::shared_ptr<OrtValue>(value, api.ReleaseValue);
}

std::expected<FloatOutput, std::string> read_float(const Api& api,
                                                   std::shared_ptr<OrtValue> value) {
  int is_tensor = 0;
  if (auto ok = check(api, api.IsTensor(value.get(), &is_tensor)); !ok) {
    return std::unexpected(ok.error());
  }
  if (!is_tensor) return std::unexpected(std::string("output is not a tensor"));
  OrtTensorTypeAndShapeInfo* info = nullptr;
  if (auto ok = check(api, api.GetTensorTypeAndShape(value.get(), &info)); !ok) {
    return std::unexpected(ok.error());
  }
  // The guard frees the shape info on each return below, including the error ones.
  std::unique_ptr<OrtTensorTypeAndShapeInfo, void (*)(OrtTensorTypeAndShapeInfo*)> guard(
      info, api.ReleaseTensorTypeAndShapeInfo);
  int type = 0;
  std::size_t rank = 0;
  std::size_t count = 0;
  FloatOutput out;
  auto ok = check(api, api.GetTensorElementType(info, &type));
  if (ok) ok = check(api, api.GetDimensionsCount(info, &rank));
  if (ok) {
    // GetDimensions writes `rank` numbers into this buffer, so it has to be sized first.
    out.dims.resize(rank);
    ok = check(api, api.GetDimensions(info, out.dims.data(), rank));
  }
  if (ok) ok = check(api, api.GetTensorShapeElementCount(info, &count));
  if (!ok) return std::unexpected(ok.error());
  // Tested before the data pointer is read as floats, since another element type would be misread
  // without any error from the runtime.
  if (type != kElementTypeFloat) {
    return std::unexpected(fmt::format("output element type {} is not float", type));
  }
  void* data = nullptr;
  if (auto got = check(api, api.GetTensorMutableData(value.get(), &data)); !got) {
    return std::unexpected(got.error());
  }
  // A view into the runtime's memory, not a copy; a null pointer gives an empty span whatever the
  // count.
  out.data = std::span<const float>(static_cast<const float*>(data), data ? count : 0);
  // The holder keeps the tensor alive as long as the output or a copy of it exists, which keeps
  // the span valid.
  out.holder = std::move(value);
  return out;
}

}  // namespace

std::expected<FloatOutput, RunError> Session::run_float(const std::string& input_name,
                                                        std::span<const std::int64_t> shape,
                                                        std::span<float> data) const {
  const Api& api = lib_.api();
  auto input = make_tensor(api, shape, data);
  if (!input) return std::unexpected(RunError{RunStep::Input, input.error()});
  // Failing to read the names is reported as the Run step, as is a model without outputs. The
  // vector must stay in scope until Run returns, because `out_name` points into it.
  auto outputs = output_names();
  if (!outputs) return std::unexpected(RunError{RunStep::Run, outputs.error()});
  if (outputs->empty()) return std::unexpected(RunError{RunStep::Run, "model has no outputs"});
  const char* in_name = input_name.c_str();
  const char* out_name = outputs->front().c_str();
  const OrtValue* in_value = input->get();
  // A null output value tells the runtime to allocate the tensor itself, so its size need not be
  // known beforehand.
  OrtValue* out_value = nullptr;
  if (auto ok =
          check(api, api.Run(session_, nullptr, &in_name, &in_value, 1, &out_name, 1, &out_value));
      !ok) {
    return std::unexpected(RunError{RunStep::Run, ok.error()});
  }
  // Wrapped at once, so the tensor is released even when reading it fails.
  auto read = read_float(api, std::shared_ptr<OrtValue>(out_value, api.ReleaseValue));
  if (!read) return std::unexpected(RunError{RunStep::Output, read.error()});
  return std::move(*read);
}

}  // namespace tarvio::ocr::runtime
