#include "common/settingsfile.h"

std::string settingsFilePath(const char* baseDir, const char* name) {
    return std::string(baseDir) + kSettingsDir + name;
}

bool readSettingsFile(const char* baseDir, const char* name, SettingsParser parse, SettingsFault fault) {
    std::FILE* f = std::fopen(settingsFilePath(baseDir, name).c_str(), "re");
    if (!f) {
        fault(kSettingsOpenError);
        return false;
    }
    const char* error = parse(f, baseDir);
    std::fclose(f);
    if (error) {
        fault(error);
        return false;
    }
    return true;
}
