#pragma once

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "skm/rig/RigSource.h"

namespace skm {

// A file's bytes, or its text, as a test reads them to hand a loader.
inline std::vector<unsigned char> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline std::string FileText(const std::string& path) {
    const std::vector<unsigned char> bytes = FileBytes(path);
    return {bytes.begin(), bytes.end()};
}

inline std::vector<unsigned char> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// A game's own store of files by name (the request's path), and every
// request asked of it.
struct Pack {
    std::map<std::string, std::vector<unsigned char>> files;
    std::vector<RigFileRequest> asked;

    RigFileSource Source() {
        return [this](const RigFileRequest& request) {
            asked.push_back(request);
            RigFileData data;
            const auto it = files.find(request.path);
            if (it == files.end()) {
                data.error = "not in the pack";
            } else {
                data.bytes = it->second;
            }
            return data;
        };
    }

    std::vector<std::string> AskedPaths() const {
        std::vector<std::string> paths;
        for (const RigFileRequest& request : asked) paths.push_back(request.path);
        return paths;
    }
};

}  // namespace skm
