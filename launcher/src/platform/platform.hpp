// The platform table: every value that differs between the Windows build and this one.
#pragma once

#include <cstdint>
#include <string_view>

namespace vantora {

enum class Os { windows, linux };

struct PlatformTable {
    std::string_view os_name;        // library rules' "os.name", an app manifest's `bin` key
    std::string_view natives_name;   // classifier of native-library jars
    std::string_view java_exe;       // file name of the Java executable inside "bin"
    char classpath_separator;        // the JVM's path separator
    std::string_view java_download_os;   // Adoptium's os parameter
    std::string_view java_download_arch;  // Adoptium's architecture parameter
    std::uint32_t creation_flags;    // process creation flags (no console window on Windows)
};

constexpr PlatformTable platform_table(Os os) {
    switch (os) {
        case Os::windows:
            return {"windows", "natives-windows", "java.exe", ';', "windows", "x64", 0x08000000};
        case Os::linux:
            break;
    }
    return {"linux", "natives-linux", "java", ':', "linux", "x64", 0};
}

#if defined(_WIN32)
inline constexpr Os current_os = Os::windows;
#else
inline constexpr Os current_os = Os::linux;
#endif

inline constexpr PlatformTable current_platform = platform_table(current_os);

}  // namespace vantora
