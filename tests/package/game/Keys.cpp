// The game's sound track keys: a struct Key of its own, of another size than
// the runtime's, in vectors as the runtime keeps its clips' keys. Were both
// the same ::Key, the vector code of one would run on the other's keys.
#include <algorithm>
#include <vector>

#include "Engine.h"

struct Key {
    double when;
    int note;
    int velocity;
    const char* name;
};

static std::vector<Key> Track() {
    std::vector<Key> keys;
    for (int i = 0; i < 100; ++i) {
        Key key{0.5 * (99 - i), i, 2 * i, "beat"};
        keys.push_back(key);
    }
    keys.emplace_back(Key{60.0, 100, 7, "end"});
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.when < b.when; });
    return keys;
}

int TrackKeys() { return static_cast<int>(Track().size()); }
double TrackLength() { return Track().back().when; }
