/*
 * Reads a rig file's images and parts into the rig, writes them back as JSON text, and opens image
 * files without leaving the rig's folder. Images come first: a part names its image, and its
 * region is checked against that image's decoded size. Parts share the rig's one vertex list and
 * one triangle list, each part keeping where its own run starts, so corner indices are shifted on
 * reading and shifted back on writing. A bad value throws a Fault and leaves the rig partly
 * filled, with whatever was appended before it.
 */
#include "skm/rig/PartFields.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "skm/image/PngDecode.h"

namespace skm {

// Gives the reason a path is refused, or an empty string when it is accepted. It looks at the text
// alone and never at the disk, so links are left to OpenBeneath.
std::string UnsafeImagePath(const std::string& file) {
    if (file.empty()) return "an empty path";
    // The system calls take a C string and would stop at the NUL, opening another name than the
    // one checked.
    if (file.find('\0') != std::string::npos) return "a path with a NUL character in it";
    if (file.front() == '/') {
        return "an absolute path; an image is found relative to the rig file's folder";
    }
    // Goes through the path one component at a time, so that only a whole ".." counts: "a/../b" is
    // refused at its second component, while "..a/b" passes. The bound takes in the size itself,
    // so a path ending in a slash gets one last, empty component.
    for (std::size_t start = 0; start <= file.size();) {
        const std::size_t slash = std::min(file.find('/', start), file.size());
        if (file.compare(start, slash - start, "..") == 0 && slash - start == 2) {
            return "a path that leaves the rig file's folder (\"..\"); an image is found inside "
                   "it";
        }
        start = slash + 1;
    }
    return {};
}

namespace rigjson {

namespace {

// `path` resolved, every link followed; empty, with errno set, when it
// cannot be.
std::string Resolved(const std::string& path) {
    // Given no buffer, realpath allocates one, which must go back through free.
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return {};
    std::string text = resolved;
    std::free(resolved);
    return text;
}

// Resolves the folder and the file separately and opens the file only if its resolved name starts
// with the folder's. Returns a descriptor, or -1 with errno set; a file that does not exist
// already fails in realpath, so this cannot create one.
int OpenResolved(const std::string& folder, const std::string& file, int flags) {
    const std::string inside = Resolved(folder);
    if (inside.empty()) return -1;
    const std::string target = Resolved(folder + "/" + file);
    if (target.empty()) return -1;
    // The closing slash keeps a sibling out: for the folder /rigs/a, the file /rigs/ab/x.png would
    // match "/rigs/a" but not "/rigs/a/". The root already ends in its slash, and a second one
    // would match nothing.
    const std::string prefix = inside == "/" ? inside : inside + "/";
    if (target.compare(0, prefix.size(), prefix) != 0) {
        // The same error the kernel gives for a path that leaves the folder under RESOLVE_BENEATH,
        // so callers see one errno for both ways.
        errno = EXDEV;
        return -1;
    }
    // The resolved name has no links in it; one put in its place since is
    // not followed.
    return open(target.c_str(), flags | O_NOFOLLOW);
}

}  // namespace

// Lets the kernel keep the lookup inside the folder where it can, and falls back to comparing
// resolved names where the call is not to be had, or at once for another `how`. The caller owns
// the descriptor; on failure it is -1 and errno says why.
int OpenBeneath(const std::string& folder, const std::string& file, int flags, Beneath how) {
    if (how == Beneath::Kernel) {
        const int at = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (at < 0) return -1;
        // Zeroed because openat2 refuses a nonzero mode when no file is being created, and it also
        // refuses flags it does not know, which open would ignore.
        open_how request{};
        request.flags = static_cast<std::uint64_t>(flags);
        request.resolve = RESOLVE_BENEATH;
        const long fd = syscall(SYS_openat2, at, file.c_str(), &request, sizeof request);
        // Kept before close, which may overwrite errno.
        const int reason = errno;
        close(at);
        // A kernel before 5.6, or a sandbox that forbids the call.
        if (fd >= 0 || (reason != ENOSYS && reason != EPERM)) {
            // Any other failure is final, EXDEV for a path that leaves the folder among them, and
            // is not tried again by the second way.
            errno = reason;
            return static_cast<int>(fd);
        }
    }
    return OpenResolved(folder, file, flags);
}

// Decodes what a source gave in either of its two forms: all the bytes at once, held to the size
// limit here, or a reader that the decoder draws from piece by piece. On failure `error` holds the
// reason.
bool DecodeSourced(const RigFileData& data, Image& image, std::string& error) {
    if (!data.read) {
        if (data.bytes.size() > kMaxImageFileBytes) {
            error = std::to_string(data.bytes.size()) + " bytes, more than the limit of " +
                    std::to_string(kMaxImageFileBytes);
            return false;
        }
        return DecodePng(data.bytes, image, error);
    }
    // A reader's failure is the reason, not the decoder's word for the
    // bytes it did not get; after one it is asked for nothing more.
    std::string failed;
    const PngSource source = [&](unsigned char* into, std::size_t size) -> std::size_t {
        if (!failed.empty()) return 0;
        // Capped at the size asked for, so that a reader claiming more than that cannot make the
        // decoder count bytes beyond its buffer.
        return std::min(data.read(into, size, failed), size);
    };
    if (!DecodePngFrom(source, image, error)) {
        if (!failed.empty()) error = failed;
        return false;
    }
    return true;
}

// Takes a colour in the file's order, alpha last, and returns it as AARRGGBB. Upper and lower case
// digits both read.
std::uint32_t ReadTint(const json& value, const Where& at) {
    const char* what = "a colour \"#RRGGBB\" or \"#RRGGBBAA\"";
    if (!value.is_string()) Expected(at, what, value);
    const std::string& text = value.get_ref<const std::string&>();
    const bool shaped = (text.size() == 7 || text.size() == 9) && text[0] == '#';
    std::uint32_t rgba = 0;
    if (shaped) {
        // from_chars for an unsigned number takes no sign, space or 0x, and eight hex digits just
        // fill 32 bits. It stops at the first character that is no digit, so the end is checked
        // too: "#12345g" stops at the g and is refused.
        const auto [end, ec] =
            std::from_chars(text.data() + 1, text.data() + text.size(), rgba, 16);
        if (ec != std::errc{} || end != text.data() + text.size()) Expected(at, what, value);
    } else {
        Expected(at, what, value);
    }
    // Six digits mean opaque: "#336699" becomes 0xFF336699.
    if (text.size() == 7) return 0xFF000000u | rgba;
    // "#33669980" is read as 0x33669980; shifted right it gives 0x00336699, shifted left
    // 0x80000000, together 0x80336699.
    return (rgba >> 8) | (rgba << 24);  // RRGGBBAA to AARRGGBB
}

// The inverse of ReadTint: 0x80336699 gives "#33669980", and an opaque colour takes the short
// form, which reads back with alpha 0xFF.
std::string TintText(std::uint32_t argb) {
    char text[16];
    const std::uint32_t rgb = argb & 0x00FFFFFFu;
    const std::uint32_t alpha = argb >> 24;
    if (alpha == 0xFF) {
        std::snprintf(text, sizeof text, "#%06x", rgb);
    } else {
        std::snprintf(text, sizeof text, "#%06x%02x", rgb, alpha);
    }
    return text;
}

namespace {

ImageRegion ReadRegion(const json& value, const Where& at, const RigImage& image) {
    const json& region = Object(value, at);
    OnlyKeys(region, at, {"x", "y", "width", "height"});
    ImageRegion r;
    // An image left undecoded has no size a rig file says: a region can only
    // be kept inside the largest one read.
    const bool known = image.image.width > 0 && image.image.height > 0;
    const std::int64_t w = known ? image.image.width : kMaxImageSide;
    const std::int64_t h = known ? image.image.height : kMaxImageSide;
    r.x = static_cast<std::int32_t>(
        Integer(Require(region, at, "x"), at.Member("x"), 0, w - 1, "a column of the image"));
    r.y = static_cast<std::int32_t>(
        Integer(Require(region, at, "y"), at.Member("y"), 0, h - 1, "a row of the image"));
    r.width = static_cast<std::int32_t>(Integer(Require(region, at, "width"), at.Member("width"), 1,
                                                kMaxImageSide, "a width of 1 or more"));
    r.height = static_cast<std::int32_t>(Integer(Require(region, at, "height"), at.Member("height"),
                                                 1, kMaxImageSide, "a height of 1 or more"));
    // Each number is in range by now, but the sum may not be: in an image 64 wide, x 60 with width
    // 4 ends exactly at the edge and passes, and width 5 is refused.
    if (r.x + r.width > w || r.y + r.height > h) {
        Throw(at, std::to_string(r.width) + " x " + std::to_string(r.height) + " pixels at " +
                      std::to_string(r.x) + ", " + std::to_string(r.y) +
                      (known ? " reach outside the image " + ShownName(image.name) + " (" +
                                   std::to_string(w) + " x " + std::to_string(h) + " pixels)"
                             : " reach past " + std::to_string(kMaxImageSide) +
                                   " pixels a side, more than an image has"));
    }
    return r;
}

}  // namespace

// Checks each entry's name and path before the source is asked for anything, then decodes the
// image and adds it to the rig. Each image decoded is also listed in `inputs`, with the id the
// source gave.
void ReadImages(const json& images, const Where& at, Rig& rig, const std::string& folder,
                const RigFileSource& source, const RigLoadOptions& options,
                std::vector<InputFile>& inputs) {
    Array(images, at);
    Limit(images.size(), kMaxImages, at, "images");
    std::size_t pixels = 0;
    for (std::size_t i = 0; i < images.size(); ++i) {
        const Where here = at.Element(i);
        const json& image = Object(images[i], here);
        OnlyKeys(image, here, {"name", "file"});
        RigImage read;
        read.name = RequiredName(image, here);
        RequireUniqueName(rig.images, images, i, at, "images");
        const Where fileAt = here.Member("file");
        read.file = StringField(image, here, "file");
        const std::string shown = ShownName(read.file);
        if (const std::string unsafe = UnsafeImagePath(read.file); !unsafe.empty()) {
            Throw(fileAt, shown + ": " + unsafe);
        }
        read.path = folder.empty() || folder == "." ? read.file : folder + "/" + read.file;
        // Without decoding, the source is not asked and no input is recorded; the name, file and
        // path are still checked and kept, so parts can refer to the image.
        if (!options.decodeImages) {
            rig.images.push_back(std::move(read));
            continue;
        }
        const RigFileData data =
            Ask(source, {RigInput::Image, read.path, folder.empty() ? "." : folder, read.file});
        // A source that failed has its own reason, and then nothing is decoded; both kinds of
        // failure end in the one throw below.
        std::string error = data.error;
        if (error.empty()) DecodeSourced(data, read.image, error);
        if (!error.empty()) Throw(fileAt, shown + ": " + error);
        inputs.push_back({RigInput::Image, read.path, data.id});
        // The limit is on the sum over all images, so many small ones can exceed it; the image
        // that does so is the one named.
        pixels += read.image.pixels.size();
        if (pixels > kMaxImagePixels) {
            Throw(fileAt, shown + ": the images hold " + std::to_string(pixels) +
                              " pixels with this one, more than the limit of " +
                              std::to_string(kMaxImagePixels));
        }
        rig.images.push_back(std::move(read));
    }
}

// Appends each part's vertices and triangles to the rig's shared lists and records where they
// start. Within a part the order matters: the image is found before the region, which needs its
// size, and the bone is read before the vertices, which depend on it.
void ReadParts(const json& parts, const Where& at, Rig& rig, const std::string& name,
               std::vector<std::string>& warnings) {
    Array(parts, at);
    Limit(parts.size(), kMaxParts, at, "parts");
    const std::string aBone = ABone(rig);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const Where here = at.Element(i);
        const json& object = Object(parts[i], here);
        OnlyKeys(object, here,
                 {"name", "image", "region", "tint", "blend", "bone", "hidden", "vertices",
                  "triangles"});
        MeshPart part;
        part.name = RequiredName(object, here);
        RequireUniqueName(rig.parts, parts, i, at, "parts");

        const std::string& image = StringField(object, here, "image", "the name of an image");
        part.image = -1;
        std::string names;
        // Does not stop at a match, since it also gathers the names for the message; image names
        // are unique, so at most one matches.
        for (std::size_t k = 0; k < rig.images.size(); ++k) {
            if (rig.images[k].name == image) part.image = static_cast<std::int32_t>(k);
            names += (k == 0 ? "" : ", ") + ShownName(rig.images[k].name);
        }
        if (part.image < 0) {
            Throw(here.Member("image"),
                  Found(object["image"]) + " is not the name of an image (" +
                      (names.empty() ? "the rig has none" : "there are " + names) + ")");
        }
        const RigImage& shown = rig.images[static_cast<std::size_t>(part.image)];
        if (const auto it = object.find("region"); it != object.end()) {
            part.region = ReadRegion(*it, here.Member("region"), shown);
            part.hasRegion = true;
        }
        if (const auto it = object.find("tint"); it != object.end()) {
            part.tint = ReadTint(*it, here.Member("tint"));
        }
        if (const auto it = object.find("blend"); it != object.end()) {
            if (*it == "normal") {
                part.blend = DrawBlend::Normal;
            } else if (*it == "additive") {
                part.blend = DrawBlend::Additive;
            } else {
                Expected(here.Member("blend"), "\"normal\" or \"additive\"", *it);
            }
        }
        if (const auto it = object.find("hidden"); it != object.end()) {
            if (!it->is_boolean()) Expected(here.Member("hidden"), "true or false", *it);
            part.hidden = it->get<bool>();
        }
        if (const auto it = object.find("bone"); it != object.end()) {
            part.bone = static_cast<std::int32_t>(
                Integer(*it, here.Member("bone"), 0,
                        static_cast<std::int64_t>(rig.bones.size()) - 1, aBone.c_str()));
        }

        const Where verticesAt = here.Member("vertices");
        const json& vertices = Array(Require(object, here, "vertices"), verticesAt);
        // Counts the vertices of the earlier parts too, and comes before anything is sized by the
        // file's number.
        Limit(rig.vertices.size() + vertices.size(), kMaxVertices, verticesAt,
              "vertices in the rig with these");
        part.firstVertex = static_cast<std::uint32_t>(rig.vertices.size());
        // Sized in full first, because ReadVertex writes each vertex's coordinates through a
        // pointer into it. Its size is also the part's vertex count, which PartsToJson relies on.
        part.uv.resize(vertices.size());
        for (std::size_t k = 0; k < vertices.size(); ++k) {
            // A part bone of 0 or more binds each vertex whole to it, with no influences read;
            // otherwise the vertices bring their own.
            rig.vertices.push_back(ReadVertex(vertices[k], verticesAt.Element(k), rig, aBone,
                                              part.bone, &part.uv[k], name, warnings));
        }

        const Where trianglesAt = here.Member("triangles");
        const json& triangles = Array(Require(object, here, "triangles"), trianglesAt);
        Limit(rig.triangles.size() + triangles.size(), kMaxTriangles, trianglesAt,
              "triangles in the rig with these");
        part.firstTriangle = static_cast<std::uint32_t>(rig.triangles.size());
        part.triangleCount = static_cast<std::uint32_t>(triangles.size());
        const auto count = static_cast<std::int64_t>(vertices.size());
        const std::string aVertex = "a vertex of the part (it has " + std::to_string(count) + ")";
        for (std::size_t t = 0; t < triangles.size(); ++t) {
            const Where cornersAt = trianglesAt.Element(t);
            const json& corners = Array(triangles[t], cornersAt);
            if (corners.size() != 3) {
                Throw(cornersAt,
                      "expected 3 vertex indices, found " + std::to_string(corners.size()));
            }
            MeshTriangle triangle{};
            for (std::size_t k = 0; k < 3; ++k) {
                // The file counts corners from the part's first vertex, the rig from its own: if
                // the part starts at 100, corner 3 is stored as 103. The range is checked before
                // the shift, so a corner cannot reach into another part's vertices.
                triangle.v[k] = static_cast<std::int32_t>(
                    part.firstVertex +
                    Integer(corners[k], cornersAt.Element(k), 0, count - 1, aVertex.c_str()));
            }
            rig.triangles.push_back(triangle);
        }
        // Added last, so that the check for a unique name sees only the earlier parts.
        rig.parts.push_back(std::move(part));
    }
}

// Writes only the name and the file as the rig file gave it; the joined path and the pixels are
// left out, as they come from loading.
std::string ImagesToJson(const Rig& rig) {
    std::string text = "[";
    for (std::size_t i = 0; i < rig.images.size(); ++i) {
        nlohmann::ordered_json image;
        image["name"] = rig.images[i].name;
        image["file"] = rig.images[i].file;
        text += (i == 0 ? "\n  " : ",\n  ") + image.dump();
    }
    return text + "\n ]";
}

// Writes each part in the form ReadParts takes, leaving out members that say nothing beyond the
// default. Each part's image index must be valid, since the image is written by its name.
std::string PartsToJson(const Rig& rig) {
    std::string text = "[";
    for (std::size_t i = 0; i < rig.parts.size(); ++i) {
        const MeshPart& part = rig.parts[i];
        nlohmann::ordered_json head;
        head["name"] = part.name;
        head["image"] = rig.images[static_cast<std::size_t>(part.image)].name;
        if (part.hasRegion) {
            head["region"] = {{"x", part.region.x},
                              {"y", part.region.y},
                              {"width", part.region.width},
                              {"height", part.region.height}};
        }
        // Opaque white is left out; the same goes for normal blending, no bone and a part that is
        // not hidden.
        if (part.tint != 0xFFFFFFFFu) head["tint"] = TintText(part.tint);
        if (part.blend == DrawBlend::Additive) head["blend"] = "additive";
        if (part.bone >= 0) head["bone"] = part.bone;
        if (part.hidden) head["hidden"] = true;
        // The head's members, then the vertices and triangles a line each.
        std::string members = head.dump();
        // Takes off the head's closing brace, so that the vertices and triangles go into the same
        // object; the "]}" after the triangles puts it back.
        members.pop_back();
        text += std::string(i == 0 ? "\n  " : ",\n  ") + members + ",\n   \"vertices\": [";
        for (std::size_t k = 0; k < part.uv.size(); ++k) {
            // Influences are written only for a part without a bone of its own, matching what
            // ReadVertex expects on the way back.
            text += (k == 0 ? "\n    " : ",\n    ") +
                    VertexText(rig.vertices[part.firstVertex + k], &part.uv[k], part.bone < 0);
        }
        text += "\n   ],\n   \"triangles\": [";
        for (std::uint32_t t = 0; t < part.triangleCount; ++t) {
            const MeshTriangle& triangle = rig.triangles[part.firstTriangle + t];
            text += (t == 0 ? "\n    " : ",\n    ") +
                    json{triangle.v[0] - static_cast<std::int32_t>(part.firstVertex),
                         triangle.v[1] - static_cast<std::int32_t>(part.firstVertex),
                         triangle.v[2] - static_cast<std::int32_t>(part.firstVertex)}
                        .dump();
        }
        text += "\n   ]}";
    }
    return text + "\n ]";
}

}  // namespace rigjson

}  // namespace skm
