// A game whose files are in a pack of its own: it loads the squid and the
// DragonBones lamp from memory, its images left for its own renderer, makes
// one character of each and two instances of it, plays them a second on a
// thread each, and "draws" them: the parts in their order, each with its
// image and tint, from the skinned positions.
#include <skm/character/Character.h>
#include <skm/character/CharacterInstance.h>
#include <skm/import/OpenRig.h>
#include <skm/rig/RigFile.h>
#include <skm/rig/RigSource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

// The game's pack: names to bytes, and the names the runtime asked for.
struct Pack {
    std::map<std::string, std::vector<unsigned char>> files;
    std::vector<std::string> asked;

    bool Add(const std::string& name, const std::filesystem::path& from) {
        std::ifstream in(from, std::ios::binary);
        files[name].assign(std::istreambuf_iterator<char>(in), {});
        return in.good() || in.eof();
    }
    skm::RigFileSource Source() {
        return [this](const skm::RigFileRequest& request) {
            asked.push_back(request.path);
            skm::RigFileData data;
            const auto found = files.find(request.path);
            if (found == files.end()) {
                data.error = "not in the pack";
            } else {
                data.bytes = found->second;
            }
            return data;
        };
    }
};

// What a renderer would be handed for one instance: corners drawn, and the
// first shown part's image and tint.
struct Frame {
    std::size_t corners = 0;
    std::int32_t image = -1;
    std::uint32_t tint = 0;
};

static Frame Draw(const skm::Rig& rig, const skm::CCharacterInstance& instance) {
    Frame frame;
    const skm::PartsPose& looks = instance.Parts();
    for (const std::int32_t p : looks.order) {
        const auto part = static_cast<std::size_t>(p);
        if (looks.images[part] < 0) continue;
        if (frame.image < 0) {
            frame.image = looks.images[part];
            frame.tint = looks.tints[part];
        }
        // A renderer takes the part's triangles from the character's mesh
        // (Triangles()), their corners from Positions() and rig.parts[part].uv.
        frame.corners += 3 * rig.parts[part].triangleCount;
    }
    return frame;
}

static bool SamePositions(const skm::CCharacterInstance& a, const skm::CCharacterInstance& b) {
    const auto p = a.Positions();
    const auto q = b.Positions();
    if (p.size() != q.size()) return false;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i].x != q[i].x || p[i].y != q[i].y) return false;
    }
    return true;
}

static int Play(const char* title, const skm::RigLoad& load, const Pack& pack) {
    if (!load.rig) {
        std::fprintf(stderr, "Error: %s\n", load.error.c_str());
        return 1;
    }
    const skm::Rig& rig = *load.rig;
    std::printf("%s: %zu bones, %zu vertices, %zu parts, %zu clips; asked the pack for", title,
                rig.bones.size(), rig.vertices.size(), rig.parts.size(), rig.clips.size());
    if (pack.asked.empty()) std::printf(" nothing");
    for (const std::string& path : pack.asked) std::printf(" %s", path.c_str());
    std::printf("\n");
    for (const skm::RigImage& image : rig.images) {
        std::printf("  image %s: %s, %dx%d, no pixels: %s\n", image.name.c_str(),
                    image.path.c_str(), int(image.image.width), int(image.image.height),
                    image.image.pixels.empty() ? "yes" : "no");
    }

    // The shared data, then two instances half a second apart.
    skm::CSkeleton skeleton(rig.bones, rig.bind);
    if (!skeleton.Init()) return 1;
    skm::CSkinnedMesh mesh(skeleton, rig.vertices, rig.triangles);
    skm::CCharacter character;
    character.Reset(mesh, skeleton, rig.bones, rig.clips, rig.ik, skm::PartsAtRest(rig));
    skm::CCharacterInstance hero(character), villain(character);
    hero.Play(0);
    villain.Play(0, 0.5);

    // A second at 60 frames, each instance on a thread of its own ...
    const auto run = [](skm::CCharacterInstance& instance) {
        for (int frame = 0; frame < 60; ++frame) instance.Update(1.0 / 60.0);
    };
    std::thread heroThread(run, std::ref(hero));
    std::thread villainThread(run, std::ref(villain));
    heroThread.join();
    villainThread.join();
    // ... and the same on this thread alone, which must draw the same.
    skm::CCharacterInstance heroAlone(character), villainAlone(character);
    heroAlone.Play(0);
    villainAlone.Play(0, 0.5);
    run(heroAlone);
    run(villainAlone);
    std::printf(
        "  two threads draw what one does: %s\n",
        SamePositions(hero, heroAlone) && SamePositions(villain, villainAlone) ? "yes" : "no");

    const Frame frame = Draw(rig, hero);
    std::printf("  hero at %.2f s: %zu corners, first part image %d tint %08X\n", hero.Time(),
                frame.corners, frame.image, frame.tint);
    return 0;
}

int main(int argc, char* argv[]) {
    const std::filesystem::path rigs = argc > 1 ? argv[1] : "rigs";
    Pack pack;
    bool read = true;
    for (const char* file : {"squid.json", "squid.png", "squid-glow.png"})
        read = pack.Add(std::string("art/") + file, rigs / file) && read;
    for (const char* file : {"lamp_ske.json", "lamp_tex.json", "lamp_tex.png"})
        read = pack.Add(std::string("art/lamp/") + file, rigs / "dragonbones" / file) && read;
    if (!read) {
        std::fprintf(stderr, "Error: FILE: %s: cannot read the rigs\n", rigs.c_str());
        return 1;
    }
    const auto text = [&pack](const std::string& name) {
        const std::vector<unsigned char>& bytes = pack.files[name];
        return std::string(bytes.begin(), bytes.end());
    };
    const skm::RigLoadOptions undecoded{.decodeImages = false};

    const skm::RigLoad squid =
        skm::LoadRigText(text("art/squid.json"), "art/squid.json", pack.Source(), undecoded);
    int status = Play("squid", squid, pack);
    pack.asked.clear();
    const skm::RigLoad lamp = skm::OpenRigText(
        text("art/lamp/lamp_ske.json"), "art/lamp/lamp_ske.json", pack.Source(), {}, undecoded);
    status |= Play("lamp", lamp, pack);
    return status;
}
