// The texts of the track the player client plays: what it sends with
// "play" and what the service reports back.
#pragma once

#include <string>

struct PlayerItem {
    std::string name; // the title
    std::string artist;
    std::string albumArtUrl;
    std::string album;
    std::string url;

    void clear() { *this = PlayerItem(); }
};
