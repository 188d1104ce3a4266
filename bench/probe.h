#pragma once
// What the start-up benchmark reads at a frame: the time, memory and mapped libraries.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>

namespace velmora::bench {

inline long long monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS").
inline long long statusKiB(const char* field)
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long long value = -1;
    const std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
            value = std::atoll(line + n + 1);
            break;
        }
    }
    std::fclose(f);
    return value;
}

inline int mappedLibraries()
{
    std::FILE* f = std::fopen("/proc/self/maps", "r");
    if (!f)
        return -1;
    std::set<std::string> names;
    char line[1024];
    while (std::fgets(line, sizeof line, f)) {
        const char* path = std::strchr(line, '/');
        if (path && std::strstr(path, ".so"))
            names.insert(path);
    }
    std::fclose(f);
    if (std::getenv("VELMORA_BENCH_LIBS")) {
        for (const std::string& name : names)
            std::fprintf(stderr, "mapped: %s", name.c_str());
    }
    return static_cast<int>(names.size());
}

// One line for the benchmark's parent: time, peak resident memory, libraries.
inline void printProbe()
{
    // The time first: reading the memory map takes a while, and arguments are read in any order.
    const long long now = monotonicNs();
    const long long peakKiB = statusKiB("VmHWM");
    const int libraries = mappedLibraries();
    std::printf("%lld %lld %d\n", now, peakKiB, libraries);
    std::fflush(stdout);
    // VELMORA_BENCH_SMAPS=<file>: the memory map at that frame, for finding where memory goes.
    if (const char* path = std::getenv("VELMORA_BENCH_SMAPS")) {
        std::FILE* in = std::fopen("/proc/self/smaps", "r");
        std::FILE* out = std::fopen(path, "w");
        char buffer[4096];
        std::size_t n = 0;
        while (in && out && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
            std::fwrite(buffer, 1, n, out);
        if (in)
            std::fclose(in);
        if (out)
            std::fclose(out);
    }
}

} // namespace velmora::bench
