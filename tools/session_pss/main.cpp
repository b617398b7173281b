// SPDX-License-Identifier: MIT
// session_pss: proportional memory (PSS) of some processes, with each
// resident page shared only among the processes named, not among every
// process on the machine that maps it. The kernel's own PSS splits a page of
// a shared library or of WebKit's shared memory with all its users, so a
// program measured beside other programs of the same kind (other WebKit
// processes on a busy machine) reads smaller than it is alone.
//
//   session_pss PID... [--among PID...]
//     PIDs: the processes measured. --among: the other processes of the
//     session, which share pages with them. Prints one JSON array, one object
//     per measured process: {"pid","name","pss","anon","file","shmem"} in KiB,
//     like smaps_rollup's Pss, Pss_Anon, Pss_File and Pss_Shmem but split
//     only among the processes given. A page counts once per process however
//     often the process maps it. Reads /proc/PID/pagemap, whose page frame
//     numbers only root can see: run as root.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

enum class Kind : std::uint8_t { Anon, File, Shmem };

struct Page {
  std::uint64_t frame;
  Kind kind;
};

struct Process {
  long pid = 0;
  std::string name;
  std::vector<Page> pages;  // distinct frames, sorted
};

Kind kind_of(const std::string& path) {
  if (path.empty() || path.front() == '[') return Kind::Anon;
  if (path.starts_with("/memfd:") || path.starts_with("/dev/shm/") || path.starts_with("/SYSV") ||
      path.find(" (deleted)") != std::string::npos)
    return Kind::Shmem;
  return Kind::File;
}

// The resident frames of every mapping with resident pages (smaps' Rss), so
// the large address reservations of a script engine cost no pagemap reads.
bool read_process(Process& p) {
  std::ifstream smaps("/proc/" + std::to_string(p.pid) + "/smaps");
  const int pagemap = ::open(("/proc/" + std::to_string(p.pid) + "/pagemap").c_str(), O_RDONLY);
  if (!smaps || pagemap < 0) {
    if (pagemap >= 0) ::close(pagemap);
    return false;
  }
  std::ifstream comm("/proc/" + std::to_string(p.pid) + "/comm");
  std::getline(comm, p.name);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  std::string line;
  std::uint64_t start = 0, end = 0;
  std::string path;
  std::vector<std::uint64_t> entries;
  bool seen_frame = false;
  while (std::getline(smaps, line)) {
    if (line.empty()) continue;
    if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
      std::istringstream fields(line);
      std::string range, perms, offset, device, inode;
      fields >> range >> perms >> offset >> device >> inode;
      std::getline(fields, path);
      path.erase(0, path.find_first_not_of(' '));
      start = std::strtoull(range.c_str(), nullptr, 16);
      end = std::strtoull(range.substr(range.find('-') + 1).c_str(), nullptr, 16);
      continue;
    }
    if (!line.starts_with("Rss:") || std::atol(line.c_str() + 4) == 0) continue;
    const Kind kind = kind_of(path);
    const std::uint64_t first = start / page_size, count = (end - start) / page_size;
    for (std::uint64_t done = 0; done < count;) {
      const std::uint64_t n = std::min<std::uint64_t>(count - done, 1 << 16);
      entries.resize(n);
      const auto bytes = ::pread(pagemap, entries.data(), n * 8, static_cast<off_t>((first + done) * 8));
      if (bytes <= 0) break;
      for (std::size_t i = 0; i < static_cast<std::size_t>(bytes) / 8; ++i) {
        const std::uint64_t e = entries[i];
        if ((e >> 63 & 1) == 0) continue;  // not present (swapped pages are in no PSS)
        const std::uint64_t frame = e & ((std::uint64_t{1} << 55) - 1);
        seen_frame = seen_frame || frame != 0;
        p.pages.push_back({frame, kind});
      }
      done += n;
    }
  }
  ::close(pagemap);
  if (!p.pages.empty() && !seen_frame) {
    std::fprintf(stderr, "session_pss: page frames are hidden (run as root)\n");
    std::exit(2);
  }
  std::sort(p.pages.begin(), p.pages.end(), [](const Page& a, const Page& b) { return a.frame < b.frame; });
  p.pages.erase(std::unique(p.pages.begin(), p.pages.end(),
                            [](const Page& a, const Page& b) { return a.frame == b.frame; }),
                p.pages.end());
  return true;
}

int usage() {
  std::fprintf(stderr, "usage: session_pss PID... [--among PID...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Process> measured, others;
  bool among = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--among") {
      among = true;
      continue;
    }
    char* rest = nullptr;
    const long pid = std::strtol(arg.c_str(), &rest, 10);
    if (pid <= 0 || *rest != '\0') return usage();
    auto& list = among ? others : measured;
    const auto same = [pid](const Process& p) { return p.pid == pid; };
    if (std::none_of(measured.begin(), measured.end(), same) && std::none_of(others.begin(), others.end(), same))
      list.push_back({pid, {}, {}});
  }
  if (measured.empty()) return usage();
  // A process that ended meanwhile holds nothing.
  std::erase_if(measured, [](Process& p) { return !read_process(p); });
  std::erase_if(others, [](Process& p) { return !read_process(p); });
  std::unordered_map<std::uint64_t, std::uint32_t> users;
  for (const auto* list : {&measured, &others})
    for (const auto& p : *list)
      for (const auto& page : p.pages) ++users[page.frame];
  const double page_kib = static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1024.0;
  std::printf("[");
  for (std::size_t i = 0; i < measured.size(); ++i) {
    double share[3] = {0, 0, 0};
    for (const auto& page : measured[i].pages) share[static_cast<int>(page.kind)] += page_kib / users[page.frame];
    std::string name;
    for (char c : measured[i].name) {
      if (c == '"' || c == '\\') name += '\\';
      if (static_cast<unsigned char>(c) >= 0x20) name += c;
    }
    std::printf("%s{\"pid\":%ld,\"name\":\"%s\",\"pss\":%.0f,\"anon\":%.0f,\"file\":%.0f,\"shmem\":%.0f}",
                i == 0 ? "" : ",", measured[i].pid, name.c_str(), share[0] + share[1] + share[2], share[0],
                share[1], share[2]);
  }
  std::printf("]\n");
  return 0;
}
