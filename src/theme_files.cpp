// Font files and faces out of collections: the file mapped read-only (or read whole), and a face
// found by its full name in the collection's own naming tables.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "theme.h"

namespace theme {

namespace {

// Reads what is left of an open file; false on a read error.
bool read_all(int fd, std::vector<uint8_t>& out) {
    // A 64 KiB stack buffer; each chunk read is appended, and a read cut short by a signal (EINTR)
    // is retried rather than counted as an error.
    uint8_t buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out.insert(out.end(), buf, buf + n);
    }
}

// Maps regular, non-empty files; an empty or non-regular file, or a failed mmap, is read whole
// into `owned` instead, and the descriptor is closed on every path after a successful open.
std::shared_ptr<const FontBytes> load(std::string_view path) {
    // An embedded NUL would end the C string passed to open early and name another file, so such a
    // path is refused.
    if (path.find('\0') != std::string_view::npos) return nullptr;
    std::string p(path);
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    auto bytes = std::make_shared<FontBytes>();
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        void* m = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (m != MAP_FAILED) {
            // Never unmapped: ImGui reads the faces for as long as the run lasts.
            bytes->data = static_cast<const uint8_t*>(m);
            bytes->size = size_t(st.st_size);
            bytes->mapped = true;
        }
    }
    if (!bytes->mapped) {
        if (!read_all(fd, bytes->owned)) {
            ::close(fd);
            return nullptr;
        }
        // `owned` is not touched after this, so the pointer holds for as long as the FontBytes
        // does.
        bytes->data = bytes->owned.data();
        bytes->size = bytes->owned.size();
    }
    ::close(fd);
    return bytes;
}

uint32_t be16(std::span<const uint8_t> d, size_t at) { return uint32_t(d[at]) << 8 | d[at + 1]; }
uint32_t be32(std::span<const uint8_t> d, size_t at) {
    return uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | d[at + 3];
}

// Encodes one code point in one to four UTF-8 bytes; for example 0xE9 becomes 0xC3 (0xC0 | 0xE9 >>
// 6) then 0xA9 (0x80 | 0xE9 & 0x3F).
void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xc0 | cp >> 6);
        out += char(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += char(0xe0 | cp >> 12);
        out += char(0x80 | (cp >> 6 & 0x3f));
        out += char(0x80 | (cp & 0x3f));
    } else {
        out += char(0xf0 | cp >> 18);
        out += char(0x80 | (cp >> 12 & 0x3f));
        out += char(0x80 | (cp >> 6 & 0x3f));
        out += char(0x80 | (cp & 0x3f));
    }
}

enum class Scan { Found, Next, Damaged };

// Looks through one face's naming table for a full name holding `name`.
Scan scan_face(std::span<const uint8_t> d, size_t face, std::string_view name) {
    const size_t len = d.size();
    if (face > len - 6) return Scan::Damaged;
    // In the face's table directory the table count is at offset 4 and 16-byte records start at
    // 12, each with its tag first and its table offset at byte 8.
    const uint32_t tables = be16(d, face + 4);
    for (uint32_t t = 0; t < tables; ++t) {
        const size_t rec = face + 12 + size_t(t) * 16;
        if (rec + 4 > len) return Scan::Damaged;
        if (std::string_view(reinterpret_cast<const char*>(&d[rec]), 4) != "name") continue;
        if (rec + 12 > len) return Scan::Damaged;
        const size_t n = be32(d, rec + 8);
        if (n > len - 4 || n + 6 > len) return Scan::Damaged;
        // The naming table holds its record count at 2 and its string storage offset at 4, with
        // 12-byte records from 6: platform at 0, name ID at 6, length at 8, offset at 10.
        const uint32_t count = be16(d, n + 2);
        const size_t storage = n + be16(d, n + 4);
        for (uint32_t k = 0; k < count; ++k) {
            const size_t r = n + 6 + size_t(k) * 12;
            if (r + 12 > len) return Scan::Damaged;
            if (be16(d, r + 6) != 4) continue;  // the full font name only
            const size_t at = storage + be16(d, r + 10);
            const size_t size = be16(d, r + 8);
            if (at > len || size > len - at) return Scan::Damaged;
            const uint32_t platform = be16(d, r);
            auto raw = d.subspan(at, size);
            // Platforms 0 and 3 are read as UTF-16BE and all others as Latin-1; the match is by
            // substring, so "Yu Gothic" is found inside a longer full name that contains it.
            std::string full = platform == 0 || platform == 3 ? name_from_utf16be(raw) : name_from_latin1(raw);
            if (full.find(name) != std::string::npos) return Scan::Found;
        }
    }
    return Scan::Next;
}

}  // namespace

std::string name_from_utf16be(std::span<const uint8_t> bytes) {
    std::string out;
    const size_t units = bytes.size() / 2;
    for (size_t i = 0; i < units; ++i) {
        uint32_t u = be16(bytes, i * 2);
        // A high surrogate followed by a low one makes one code point: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600.
        if (u >= 0xd800 && u < 0xdc00) {
            if (i + 1 < units) {
                uint32_t v = be16(bytes, (i + 1) * 2);
                if (v >= 0xdc00 && v < 0xe000) {
                    append_utf8(out, 0x10000 + ((u - 0xd800) << 10) + (v - 0xdc00));
                    ++i;
                }
            }
            continue;  // an unpaired high half is dropped; the unit after it is read on its own
        }
        // A low surrogate with no high half before it is dropped.
        if (u >= 0xdc00 && u < 0xe000) continue;
        append_utf8(out, u);
    }
    return out;
}

std::string name_from_latin1(std::span<const uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (uint8_t b : bytes) append_utf8(out, b);
    return out;
}

std::optional<FontData> read_font_file(std::string_view path) {
    auto bytes = load(path);
    if (!bytes) return std::nullopt;
    FontData data;
    data.bytes = std::move(bytes);
    return data;
}

int find_collection_face(std::span<const uint8_t> d, std::string_view name) {
    const size_t len = d.size();
    // Data that is not a collection is one face, so 0 is returned without looking at `name`.
    if (len < 4 || std::string_view(reinterpret_cast<const char*>(d.data()), 4) != "ttcf") return 0;
    if (len < 12) return -1;
    const uint32_t faces = be32(d, 8);
    if (faces == 0) return -1;
    // The second bound keeps each 4-byte face offset inside the data: with 20 bytes, at most (20 -
    // 12) / 4 = 2 offsets are read.
    for (size_t i = 0; i < faces && i < (len - 12) / 4; ++i) {
        switch (scan_face(d, be32(d, 12 + i * 4), name)) {
            case Scan::Found: return int(i);
            // The first damaged face ends the search, so faces after it are not looked at.
            case Scan::Damaged: return -1;
            case Scan::Next: break;
        }
    }
    return -1;
}

std::optional<FontData> collection_face(std::string_view path, std::string_view name) {
    auto data = read_font_file(path);
    if (!data) return std::nullopt;
    int index = find_collection_face(data->bytes->span(), name);
    // A plain font file passes here with index 0 whatever `name` is.
    if (index < 0) return std::nullopt;
    data->index = index;
    return data;
}

}  // namespace theme
