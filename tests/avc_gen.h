#pragma once
// Arena composition texts written for the tests and the benchmark: a small builder for one clip
// at a time, and a whole generated composition of many decks, layers and columns.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace avc_gen {

// One clip element. Every field is written as given; an absent field leaves its element out.
struct ClipXml {
    std::optional<std::string> layer = "0";    // layerIndex
    std::optional<std::string> column = "0";   // columnIndex
    std::optional<std::string> transport = "2";  // TransportType value: 2 = SMPTE 1, 3 = SMPTE 2
    bool phase = true;                         // the <PhaseSourceSMPTE> element
    std::optional<std::string> offset = "0";
    std::optional<std::pair<std::string, std::string>> min_max = std::pair<std::string, std::string>{"0", "1000"};
    std::optional<std::pair<std::string, std::string>> start_stop;
    std::optional<std::string> name;  // Param "Name" value, raw
    std::optional<std::string> file;  // VideoFile value, raw
    bool close = true;                // </Clip>
    // Params Arena writes around the ones read, so the scanner has something to pass over.
    bool padding = false;

    std::string xml() const {
        std::string s = "<Clip name=\"Clip\"";
        if (layer) s += " layerIndex=\"" + *layer + "\"";
        if (column) s += " columnIndex=\"" + *column + "\"";
        s += ">\n";
        if (padding)
            s += "  <Params name=\"Params\">\n"
                 "    <Param name=\"Opacity\" T=\"DOUBLE\" default=\"1\" value=\"1\"/>\n"
                 "    <ParamRange name=\"Speed\" T=\"DOUBLE\" default=\"1\" value=\"1\"/>\n"
                 "    <Param name=\"Offset\" T=\"DOUBLE\" value=\"999\"/>\n"
                 "  </Params>\n";
        if (name) s += "  <Param name=\"Name\" T=\"STRING\" default=\"\" value=\"" + *name + "\"/>\n";
        s += "  <Transport>\n";
        if (transport) s += "    <ParamChoice name=\"TransportType\" default=\"0\" value=\"" + *transport + "\"/>\n";
        if (padding)
            s += "    <PhaseSourceTransport name=\"Timeline\"><Param name=\"Position\" value=\"0\"/>"
                 "<ParamChoice name=\"Direction\" value=\"1\"/></PhaseSourceTransport>\n";
        if (phase) {
            s += "    <PhaseSourceSMPTE name=\"SMPTE\">\n";
            if (offset) s += "      <Param name=\"Offset\" T=\"DOUBLE\" default=\"0\" value=\"" + *offset + "\"/>\n";
            s += "    </PhaseSourceSMPTE>\n";
        }
        if (min_max)
            s += "    <ValueRange name=\"minMax\" min=\"" + min_max->first + "\" max=\"" + min_max->second + "\"/>\n";
        if (start_stop)
            s += "    <ValueRange name=\"startStop\" min=\"" + start_stop->first + "\" max=\"" + start_stop->second +
                 "\"/>\n";
        s += "  </Transport>\n";
        if (file) s += "  <VideoTrack><PrimarySource><VideoFile value=\"" + *file + "\"/></PrimarySource></VideoTrack>\n";
        if (padding)
            s += "  <VideoTrack name=\"Effects\">\n"
                 "    <Effect name=\"Transform\"><Param name=\"Scale\" value=\"100\"/><Param name=\"Rotation Z\" "
                 "value=\"0\"/><Param name=\"Position X\" value=\"0\"/><Param name=\"Position Y\" value=\"0\"/>"
                 "</Effect>\n"
                 "    <Param name=\"Blend Mode\" value=\"Add\"/><Param name=\"Width\" value=\"1920\"/>"
                 "<Param name=\"Height\" value=\"1080\"/>\n"
                 "  </VideoTrack>\n"
                 "  <AudioTrack><Param name=\"Volume\" value=\"0\"/><Param name=\"Pan\" value=\"0\"/></AudioTrack>\n";
        if (close) s += "</Clip>\n";
        return s;
    }
};

inline std::string deck_xml(const std::string& index, const std::string& clips, bool close = true) {
    return "<Deck name=\"Deck\" deckIndex=\"" + index + "\">\n" + clips + (close ? "</Deck>\n" : "");
}

inline std::string composition(const std::string& decks) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Composition name=\"Show\">\n" + decks + "</Composition>\n";
}

// `decks` × `layers` × `columns` clips; every seventh runs free (not SMPTE), every fifth is on
// SMPTE 2, and the rest carry an offset that grows with the column.
inline std::string big_composition(uint32_t decks, uint32_t layers, uint32_t columns) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Composition name=\"Big\">\n";
    uint32_t n = 0;
    for (uint32_t d = 0; d < decks; ++d) {
        std::string clips;
        for (uint32_t l = 0; l < layers; ++l) {
            clips += "<Layer layerIndex=\"" + std::to_string(l) + "\">\n";
            for (uint32_t c = 0; c < columns; ++c, ++n) {
                ClipXml x;
                x.layer = std::to_string(l);
                x.column = std::to_string(c);
                x.transport = n % 7 == 3 ? "0" : (n % 5 == 0 ? "3" : "2");
                x.offset = std::to_string(60000.0 * c + 40.0 * (n % 3));
                x.min_max = std::pair<std::string, std::string>{"0", std::to_string(30000 + n % 1000)};
                if (n % 2) x.start_stop = std::pair<std::string, std::string>{"500", "29000.5"};
                x.name = "Song " + std::to_string(c) + " &amp; part " + std::to_string(l);
                x.file = "/Users/show/Media/Song " + std::to_string(c) + ".mov";
                x.padding = true;
                clips += x.xml();
            }
            clips += "</Layer>\n";
        }
        out += deck_xml(std::to_string(d), clips);
    }
    out += "</Composition>\n";
    return out;
}

}  // namespace avc_gen
