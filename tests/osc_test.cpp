/*
 * Tests for the OSC module: encoding messages to an exact byte layout, the describe text and its
 * float formatting, parsing a typed line into a message, and decode_numbers, which pulls the first
 * number of each message out of a datagram or out of nested bundles. Packet builds raw bytes by
 * hand so decoding can be fed tags and layouts the encoder never writes. A long randomized test
 * checks that mutated and random input decodes without crashing and that encoded messages decode
 * as expected. The last test starts liblo's oscdump as a child process, sends it real UDP
 * datagrams on loopback, and compares its printed lines with the form expected for each message.
 */
#include "osc.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

// The process environment, handed on to the spawned oscdump.
extern char** environ;

using osc::Arg;
using osc::Msg;
using Bytes = std::vector<uint8_t>;

namespace {

// Short constructors for the three kinds of argument an Arg holds.
Arg I(int32_t v) { return Arg{v}; }
Arg F(float v) { return Arg{v}; }
Arg S(std::string v) { return Arg{std::move(v)}; }

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Raw packet pieces, so replies can carry tags we never send.
struct Packet {
    Bytes b;
    // Appends an OSC string: its bytes, then 1 to 4 NULs so the length becomes a multiple of 4.
    // Three bytes get one NUL, and four bytes get a whole NUL word.
    Packet& str(std::string_view s) {
        b.insert(b.end(), s.begin(), s.end());
        b.insert(b.end(), 4 - s.size() % 4, 0);
        return *this;
    }
    // Appends the low n bytes of v, most significant first.
    Packet& be(uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    Packet& i32(int32_t v) { return be(static_cast<uint32_t>(v), 4); }
    // Writes the float's IEEE bits big-endian, the order OSC uses.
    Packet& f32(float v) { return be(std::bit_cast<uint32_t>(v), 4); }
    Packet& raw(const Bytes& more) {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
};

// Builds a bundle from the 8-byte "#bundle" string, an 8-byte time tag of 1, and each element as a
// 4-byte big-endian size followed by its bytes; an empty list gives just the 16-byte header.
Bytes bundle(const std::vector<Bytes>& elements) {
    Packet p;
    p.str("#bundle").be(1, 8);
    for (const auto& e : elements) p.be(e.size(), 4).raw(e);
    return p.b;
}

using Pairs = std::vector<std::pair<std::string, double>>;

}  // namespace

// Each message is the padded address, a padded type tag string starting with ',', then big-endian
// arguments. The 30-character connect address takes 32 bytes, ",i" takes 4 and the int takes 4,
// for 40 in all; /abc gets a whole word of NULs, and an empty address still takes 4 bytes.
TEST(OscEncode, GoldenBytes) {
    struct Case {
        Msg msg;
        Bytes want;
    } cases[] = {
        {{"/abc", {}}, bytes(std::string("/abc\0\0\0\0,\0\0\0", 12))},
        {{"/ab", {}}, bytes(std::string("/ab\0,\0\0\0", 8))},
        {{"/abcdefg", {}}, bytes(std::string("/abcdefg\0\0\0\0,\0\0\0", 16))},
        {{"/f", {F(0.5f)}}, bytes(std::string("/f\0\0,f\0\0\x3f\0\0\0", 12))},
        {{"/i", {I(-1)}}, bytes(std::string("/i\0\0,i\0\0\xff\xff\xff\xff", 12))},
        {{"/s", {S("abc")}}, bytes(std::string("/s\0\0,s\0\0abc\0", 12))},
        {{"/s", {S("abcd")}}, bytes(std::string("/s\0\0,s\0\0abcd\0\0\0\0", 16))},
        {{"/s", {S("")}}, bytes(std::string("/s\0\0,s\0\0\0\0\0\0", 12))},
        {{"/m", {I(258), F(-2.0f), S("?")}},
         bytes(std::string("/m\0\0,ifs\0\0\0\0\0\0\x01\x02\xc0\0\0\0?\0\0\0", 24))},
        {{"/composition/columns/3/connect", {I(1)}},
         bytes(std::string("/composition/columns/3/connect\0\0,i\0\0\0\0\0\x01", 40))},
        {{"", {}}, bytes(std::string("\0\0\0\0,\0\0\0", 8))},
    };
    // describe() names each failing case.
    for (const auto& c : cases) EXPECT_EQ(c.msg.encode(), c.want) << c.msg.describe();
}

// describe prints the address, then each argument after a blank: ints in decimal, strings in
// double quotes with inner quotes left as they are, and floats in plain decimal without exponent.
// It keeps -0 and writes NaN and the infinities as words.
TEST(OscDescribe, Table) {
    struct Case {
        Msg msg;
        const char* want;
    } cases[] = {
        {{"/composition/layers/2/transition/duration", {F(0.25f)}},
         "/composition/layers/2/transition/duration 0.25"},
        {{"/q", {S("?")}}, "/q \"?\""},
        {{"/x", {}}, "/x"},
        {{"/i", {I(0), I(-1), I(std::numeric_limits<int32_t>::min())}}, "/i 0 -1 -2147483648"},
        {{"/s", {S("a \"b\" c"), S("")}}, "/s \"a \"b\" c\" \"\""},
        {{"/f", {F(1.0f), F(0.1f), F(-2.5f), F(0.0f), F(-0.0f)}}, "/f 1 0.1 -2.5 0 -0"},
        {{"/f", {F(1e-7f), F(1e13f), F(16777216.0f)}}, "/f 0.0000001 10000000000000 16777216"},
        {{"/f", {F(3.4e38f)}}, "/f 340000000000000000000000000000000000000"},
        {{"/f", {F(std::numeric_limits<float>::denorm_min())}},
         "/f 0.000000000000000000000000000000000000000000001"},
        {{"/f", {F(std::nanf("")), F(INFINITY), F(-INFINITY)}}, "/f NaN inf -inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.msg.describe(), c.want);
}

// Every finite float: the text reads back to the same bits, has no exponent, and no
// shorter digit string would do.
TEST(OscDescribe, FloatsReadBackExactly) {
    std::mt19937 rng(11);
    for (int n = 0; n < 200000; ++n) {
        // Random 32-bit patterns reach every exponent, subnormals included; NaN and the infinities
        // are skipped.
        float f = std::bit_cast<float>(static_cast<uint32_t>(rng()));
        if (!std::isfinite(f)) continue;
        // substr(2) drops the "/ " before the single argument.
        std::string text = Msg{"/", {F(f)}}.describe().substr(2);
        ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        float back = 0;
        auto r = std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_TRUE(r.ec == std::errc{} && r.ptr == text.data() + text.size()) << text;
        ASSERT_EQ(std::bit_cast<uint32_t>(back), std::bit_cast<uint32_t>(f)) << text;
        // Whole-number floats, including all large ones, must print without a decimal point.
        if (f == std::floor(f)) {
            ASSERT_EQ(text.find('.'), std::string::npos) << text;
        }
        // Significant digits equal those of the shortest scientific form.
        char sci[64];
        // to_chars without a precision gives the shortest text that reads back exactly, so its
        // mantissa digits are the minimum the plain form may use.
        auto s = std::to_chars(sci, sci + sizeof sci, f, std::chars_format::scientific);
        std::string_view mant(sci, static_cast<size_t>(s.ptr - sci));
        mant = mant.substr(0, mant.find('e'));
        // Keeps only the digits and strips leading and trailing zeros, so 0.00125 and 1.25e-3 both
        // give 125; all zeros give 0.
        auto sig = [](std::string_view t) {
            std::string d;
            for (char c : t)
                if (c >= '0' && c <= '9') d += c;
            size_t a = d.find_first_not_of('0'), b = d.find_last_not_of('0');
            return a == std::string::npos ? std::string("0") : d.substr(a, b - a + 1);
        };
        ASSERT_EQ(sig(text), sig(mant)) << text;
    }
}

// A line is a '/' address followed by blank-separated tokens. A token becomes an int if it is a
// plain decimal, optionally negative, within int32 range, and a float if it has digits after a
// point, with an optional leading '-'. Otherwise it stays text, as 5., +5, 1e3, 2147483648 and an
// overlarge float show. Blank lines and lines not starting with '/' give no message.
TEST(OscParseLine, Table) {
    struct Case {
        const char* line;
        std::optional<Msg> want;
    } cases[] = {
        {"  /a 1 -2 0.5 -.5 .5 5. +5 2147483648 \"x y\" z  ",
         Msg{"/a",
             {I(1), I(-2), F(0.5f), F(-0.5f), F(0.5f), S("5."), S("+5"), S("2147483648"), S("x y"), S("z")}}},
        {"", std::nullopt},
        {"   \t ", std::nullopt},
        {"a/b 1", std::nullopt},
        {"\"/a\"", std::nullopt},
        {"/x", Msg{"/x", {}}},
        {"/x \"abc", Msg{"/x", {S("abc")}}},
        {"/x \"\"", Msg{"/x", {S("")}}},
        {"/x \"a\"b \"c\"  \"d\"", Msg{"/x", {S("a"), S("b"), S("c"), S("d")}}},
        {"/x a\"b c\"", Msg{"/x", {S("a\"b"), S("c\"")}}},
        {"/x -2147483648 2147483647 -2147483649 -0 007",
         Msg{"/x", {I(std::numeric_limits<int32_t>::min()), I(2147483647), S("-2147483649"), I(0), I(7)}}},
        {"/x 1e3 - -. . 1.2.3 true ? 0x10 1,5",
         Msg{"/x", {S("1e3"), S("-"), S("-."), S("."), S("1.2.3"), S("true"), S("?"), S("0x10"), S("1,5")}}},
        {"/x 0.1 -0.0 00.250", Msg{"/x", {F(0.1f), F(-0.0f), F(0.25f)}}},
        // Too large for a float stays text; too small reads as zero.
        {"/x 999999999999999999999999999999999999999999.0",
         Msg{"/x", {S("999999999999999999999999999999999999999999.0")}}},
        {"/x 0.00000000000000000000000000000000000000000000000001", Msg{"/x", {F(0.0f)}}},
        // Unicode white space separates like a blank: NBSP, ideographic space, tab.
        {"\xe3\x80\x80/a\xc2\xa0"
         "1\xe3\x80\x80x\t\"y\"\xc2\xa0",
         Msg{"/a", {I(1), S("x"), S("y")}}},
        {"/淡入 \"中文 字\"", Msg{"/淡入", {S("中文 字")}}},
    };
    // A token starting with '"' runs to the next '"' or to the line end and may hold blanks; a
    // closing quote ends the token even with no blank after it, and a quote inside an unquoted
    // token stays in the text.
    for (const auto& c : cases) {
        auto got = osc::parse_line(c.line);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.line;
        if (!got) continue;
        EXPECT_EQ(got->describe(), c.want->describe()) << c.line;
        // Both the describe text and == are checked, so a mismatch prints readable forms.
        EXPECT_EQ(*got, *c.want) << c.line;
        // Signed zero is kept, not only equal.
        for (size_t i = 0; i < got->args.size() && i < c.want->args.size(); ++i) {
            // signbit shows the sign of a zero, which == cannot see.
            if (auto f = std::get_if<float>(&got->args[i])) {
                EXPECT_EQ(std::signbit(*f), std::signbit(std::get<float>(c.want->args[i]))) << c.line;
            }
        }
    }
}

// Cases are built byte by byte so they can carry tags such as T, b, h and d, missing tag strings,
// truncated fields and malformed addresses.
TEST(OscDecode, Messages) {
    // Raw header from any address and any tag characters, padded like OSC strings.
    auto msg = [](std::string_view addr, std::string_view tags) {
        return std::move(Packet{}.str(addr).str(tags));
    };
    struct Case {
        const char* name;
        Bytes data;
        Pairs want;
    } cases[] = {
        {"text then float", msg("/a", ",sf").str("x").f32(0.75f).b, {{"/a", 0.75}}},
        {"true first", msg("/a", ",Tf").f32(1.0f).b, {}},
        {"blob first", msg("/a", ",bf").be(4, 4).be(0, 4).f32(1.0f).b, {}},
        {"first int only", msg("/a", ",ii").i32(-7).i32(9).b, {{"/a", -7.0}}},
        {"int64", msg("/h", ",h").be(static_cast<uint64_t>(-5), 8).b, {{"/h", -5.0}}},
        {"double", msg("/d", ",d").be(std::bit_cast<uint64_t>(0.1), 8).b, {{"/d", 0.1}}},
        {"any first tag char", msg("/a", "xi").i32(3).b, {{"/a", 3.0}}},
        {"no arguments", msg("/a", ",").b, {}},
        {"no tag string", Packet{}.str("/a").b, {}},
        {"no NUL in address", bytes("/abc"), {}},
        {"truncated int", msg("/a", ",i").be(0, 3).b, {}},
        {"truncated double", msg("/d", ",d").be(1, 4).b, {}},
        {"text without NUL",
         [&] {
             auto p = msg("/a", ",sf");
             p.b.push_back('x');
             return p.b;
         }(),
         {}},
        {"empty", {}, {}},
        {"invalid UTF-8 address",
         msg("/a\xff\xe2\x82", ",i").i32(1).b,
         {{"/a\xef\xbf\xbd\xef\xbf\xbd", 1.0}}},
        {"four-byte address", msg("/abc", ",i").i32(2).b, {{"/abc", 2.0}}},
    };
    // decode_numbers yields the address with the first int, float, 64-bit int or double of a
    // message, but only when just strings stand before it. The tag string need not start with ','.
    // Another tag first, a truncated field, or an address or text without its NUL yields nothing,
    // and each invalid UTF-8 sequence in the address becomes one replacement character.
    for (const auto& c : cases) EXPECT_EQ(osc::decode_numbers(c.data), c.want) << c.name;
}

TEST(OscDecode, Bundles) {
    // Messages in a bundle are read in order, and a pair is added only where a number is found; /n
    // holds only a string, so it adds none.
    Bytes a = Msg{"/a", {I(1)}}.encode();
    Bytes b = Msg{"/b", {S("?"), F(0.5f)}}.encode();
    Bytes nothing = Msg{"/n", {S("x")}}.encode();

    EXPECT_EQ(osc::decode_numbers(bundle({a, nothing, b})), (Pairs{{"/a", 1}, {"/b", 0.5}}));
    // A message inside three or four nested bundles is read, inside five it is not.
    for (int nesting = 1; nesting <= 6; ++nesting) {
        // inner wraps a in nesting-1 bundles and the outer bundle adds one more, so a sits at
        // depth nesting, while b at depth 1 is always read first.
        Bytes inner = a;
        for (int k = 1; k < nesting; ++k) inner = bundle({inner});
        Pairs want{{"/b", 0.5}};
        if (nesting <= 4) want.push_back({"/a", 1});
        EXPECT_EQ(osc::decode_numbers(bundle({b, inner})), want) << "nesting " << nesting;
    }
    // Shorter than a header and one element size: nothing.
    Bytes short_bundle = bundle({});
    // 16 header bytes plus 3 make 19, one short of a header and a 4-byte size, so nothing is read.
    short_bundle.insert(short_bundle.end(), {0, 0, 0});
    EXPECT_EQ(short_bundle.size(), 19u);
    EXPECT_TRUE(osc::decode_numbers(short_bundle).empty());
    // A bare "#bundle" string without a time tag also yields nothing.
    EXPECT_TRUE(osc::decode_numbers(bytes(std::string("#bundle\0", 8))).empty());
    // An element that overruns the data ends the bundle; what came before stays.
    Bytes overrun = bundle({a});
    // a's element is followed by a size of 1000 with only b's bytes behind it; reading stops
    // there, so b is not decoded even though its bytes are present.
    overrun = Packet{overrun}.be(1000, 4).raw(b).b;
    EXPECT_EQ(osc::decode_numbers(overrun), (Pairs{{"/a", 1}}));
    // Zero-size and trailing partial sizes are harmless.
    Bytes odd = Packet{bundle({a})}.be(0, 4).raw(Packet{}.be(b.size(), 4).raw(b).b).be(0, 2).b;
    EXPECT_EQ(osc::decode_numbers(odd), (Pairs{{"/a", 1}, {"/b", 0.5}}));
    // "#bundle" without its NUL is an ordinary address.
    EXPECT_EQ(osc::decode_numbers(Msg{"#bundlex", {I(4)}}.encode()), (Pairs{{"#bundlex", 4}}));
}

// Random and mutated input never crashes (run under the sanitizers too), and a random
// message decodes to its first number when only texts stand before it.
TEST(OscRobustness, RandomAndMutatedInput) {
    // A fixed seed makes any failure reproducible.
    std::mt19937 rng(20240611);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    // Fragments that stress parse_line: numbers on either side of the int and float rules, quotes,
    // ASCII and Unicode blanks, and broken byte sequences.
    const char* words[] = {"1",     "-2",   "0.5",      ".5",       "\"a b\"",      "\"", "x",
                           "/",     "-",    " ",        "\xc2\xa0", "\xe3\x80\x80", "\t", "2147483648",
                           "1.2.3", "\xff", "\xe2\x80", "\"\"",     "9.9999e9",     "-.0"};
    size_t numbers = 0;
    for (int round = 0; round < 200000; ++round) {
        // A random message: encode, maybe wrap, decode.
        Msg m{"/" + std::to_string(pick(1000)), {}};
        std::optional<double> first;
        for (size_t k = pick(5); k > 0; --k) {
            switch (pick(3)) {
                case 0:
                    m.args.push_back(I(static_cast<int32_t>(rng())));
                    break;
                case 1:
                    // pick(2000)/8 - 100 gives multiples of 0.125 from -100 to 149.875, exact in
                    // both float and double, so the expected value matches exactly.
                    m.args.push_back(F(static_cast<float>(pick(2000)) / 8.0f - 100.0f));
                    break;
                default:
                    m.args.push_back(S(std::string(pick(9), 'q')));
                    break;
            }
            const Arg& a = m.args.back();
            // Arg index 0 is int32, 1 is float and 2 is string; the first non-string argument is
            // the expected number, and later ones are ignored.
            if (!first && a.index() != 2)
                first = a.index() == 0 ? static_cast<double>(std::get<int32_t>(a)) : std::get<float>(a);
        }
        Bytes data = m.encode();
        // Wrapping the message in a bundle half the time must not change the result.
        if (pick(2)) data = bundle({data});
        Pairs want;
        if (first) want.push_back({m.addr, *first});
        ASSERT_EQ(osc::decode_numbers(data), want) << m.describe();
        numbers += want.size();

        // Mutate it, or take pure noise; only safety is checked.
        if (pick(2)) {
            // Overwrites 1 to 4 random bytes, sometimes truncates, and sometimes nests the damaged
            // data in two bundles; this data is checked only for not crashing.
            for (size_t k = 1 + pick(4); k > 0 && !data.empty(); --k)
                data[pick(data.size())] = static_cast<uint8_t>(rng());
            if (pick(3) == 0) data.resize(pick(data.size() + 1));
            if (pick(4) == 0) data = bundle({data, bundle({data})});
        } else {
            data.resize(pick(64));
            for (auto& x : data) x = static_cast<uint8_t>(rng());
            // Copies the marker with its NUL over noise, so the bundle path is also fed garbage.
            if (pick(4) == 0 && data.size() >= 8) std::memcpy(data.data(), "#bundle", 8);
        }
        (void)osc::decode_numbers(data);

        // Random lines from pieces that matter to the parser.
        std::string line = pick(4) ? "/" : "";
        for (size_t k = pick(8); k > 0; --k) line += words[pick(std::size(words))];
        // Any line that parses must give a non-empty address starting with '/', and that address
        // alone must parse back to a message with no arguments, so the address never holds a
        // separator.
        if (auto p = osc::parse_line(line)) {
            ASSERT_FALSE(p->addr.empty());
            ASSERT_EQ(p->addr[0], '/');
            ASSERT_EQ(osc::parse_line(p->addr), (Msg{p->addr, {}})) << line;
            (void)p->describe();
            (void)p->encode();
        }
    }
    // Over 100000 expected numbers across the rounds show the decode check was not mostly
    // comparing empty lists.
    EXPECT_GT(numbers, 100000u);
}

// An independent reader: liblo's oscdump, listening on a free loopback port.
namespace {

// Owns a spawned process and the read end of its output pipe; the destructor sends SIGTERM and
// waits for the child so none is left behind, then closes the pipe. A pid of -1 means there is no
// process to stop.
struct Child {
    pid_t pid = -1;
    int out = -1;
    ~Child() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0) close(out);
    }
};

// Binds a UDP socket on loopback to port 0 so the system picks a free port, reads it back with
// getsockname and closes the socket; returns 0 if any step fails. The port stays free only until
// another socket binds it.
uint16_t free_udp_port() {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

// Starts oscdump on the given port with stdout and stderr both going into a pipe whose read end is
// left in c.out. The parent closes the write end so reads see end of file once the child exits; on
// spawn failure pid is reset to -1 so Child's destructor signals nothing.
bool start_oscdump(Child& c, uint16_t port) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::string p = std::to_string(port);
    char* argv[] = {const_cast<char*>("oscdump"), const_cast<char*>("-L"), p.data(), nullptr};
    int rc = posix_spawnp(&c.pid, "oscdump", &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    c.out = fds[0];
    if (rc != 0) c.pid = -1;
    return rc == 0;
}

// Lines read until one contains `until` or the deadline passes.
bool read_lines(Child& c, std::string& buf, std::vector<std::string>& lines, std::string_view until,
                std::chrono::steady_clock::time_point deadline) {
    // Whole lines already in buf are handled before reading more, so text left from an earlier
    // call is not lost; a partial line stays in buf for the next call.
    for (;;) {
        size_t nl;
        while ((nl = buf.find('\n')) != std::string::npos) {
            lines.push_back(buf.substr(0, nl));
            buf.erase(0, nl + 1);
            if (lines.back().find(until) != std::string::npos) return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd pfd{c.out, POLLIN, 0};
        // Each wait lasts at most 50 ms; a wait that ends with no data or with an error, or a read
        // at end of file, returns false, so a quiet pipe ends the call before the deadline.
        if (poll(&pfd, 1, static_cast<int>(std::min<int64_t>(left.count(), 50))) <= 0) return false;
        char tmp[4096];
        ssize_t n = read(c.out, tmp, sizeof tmp);
        if (n <= 0) return false;
        buf.append(tmp, static_cast<size_t>(n));
    }
}

// What oscdump prints after its time stamp.
std::string dump_form(const Msg& m) {
    // Builds the address, a blank, the tag letters, then each value after a blank; %f gives six
    // decimals, so 0.25 prints as 0.250000, and a message without arguments ends in a blank.
    std::string tags, vals;
    for (const auto& a : m.args) {
        char v[512];
        if (auto i = std::get_if<int32_t>(&a))
            tags += 'i', std::snprintf(v, sizeof v, " %d", *i);
        else if (auto f = std::get_if<float>(&a))
            tags += 'f', std::snprintf(v, sizeof v, " %f", double{*f});
        else
            tags += 's', std::snprintf(v, sizeof v, " \"%s\"", std::get<std::string>(a).c_str());
        vals += v;
    }
    return m.addr + " " + tags + vals;
}

}  // namespace

TEST(OscInterop, LibloReadsOurDatagrams) {
    // A parsed line is sent too, so the parser's typed output is also checked against the outside
    // reader.
    const auto parsed = osc::parse_line("/composition/layers/1/clear 1 \"two words\" .5");
    ASSERT_TRUE(parsed);
    const std::vector<Msg> msgs = {
        {"/composition/columns/3/connect", {I(1)}},
        {"/composition/layers/2/transition/duration", {F(0.25f)}},
        {"/abc", {}},
        {"/ab", {}},
        {"/abcdefg",
         {I(0), I(-1), I(std::numeric_limits<int32_t>::min()), I(std::numeric_limits<int32_t>::max())}},
        {"/f", {F(0.5f), F(-1.25f), F(0.1f), F(1e6f), F(0.0f)}},
        {"/s", {S("?"), S(""), S("abc"), S("abcd"), S("淡入 fade")}},
        {"/mix", {S("x"), I(42), F(0.125f), S("yz")}},
        {*parsed},
    };
    const Msg ready{"/ready", {}}, done{"/done", {}};

    int tx = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(tx, 0);
    // The deleter closes the socket however the test ends, a failed ASSERT included.
    std::shared_ptr<void> close_tx(nullptr, [tx](void*) { close(tx); });
    auto send_to = [&](uint16_t port, const Msg& m) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        Bytes d = m.encode();
        sendto(tx, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    };

    // A port can be taken between probing and binding: try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        Child c;
        uint16_t port = free_udp_port();
        ASSERT_NE(port, 0);
        ASSERT_TRUE(start_oscdump(c, port)) << "oscdump (liblo-tools) is not installed";
        std::string buf;
        std::vector<std::string> lines;
        auto start = std::chrono::steady_clock::now();
        bool up = false;
        // Keeps sending /ready for up to 5 seconds until oscdump prints it, since the child needs
        // time to bind. If the child has exited, for example because the port was taken, its pid
        // is cleared so the destructor skips it, and the next attempt probes a new port.
        while (!up && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
            send_to(port, ready);
            up = read_lines(c, buf, lines, "/ready",
                            std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
            if (waitpid(c.pid, nullptr, WNOHANG) == c.pid) {
                c.pid = -1;
                break;
            }
        }
        if (!up) continue;

        // Earlier lines, repeated /ready echoes among them, are dropped.
        lines.clear();
        for (const auto& m : msgs) send_to(port, m);
        send_to(port, done);
        // /done is sent last, so its line marks the end of the output to compare.
        ASSERT_TRUE(
            read_lines(c, buf, lines, "/done ", std::chrono::steady_clock::now() + std::chrono::seconds(5)))
            << "oscdump did not answer";
        std::vector<std::string> got;
        for (const auto& l : lines) {
            // Each line starts with a time stamp and a blank; the rest is compared with dump_form.
            std::string rest = l.substr(l.find(' ') + 1);  // drop the time stamp
            // Late /ready echoes and the /done line are left out of the comparison.
            if (rest.rfind("/ready ", 0) != 0 && rest.rfind("/done ", 0) != 0) got.push_back(rest);
        }
        std::vector<std::string> want;
        for (const auto& m : msgs) want.push_back(dump_form(m));
        EXPECT_EQ(got, want);
        // One run that came up is enough; only a failed startup moves on to another port.
        return;
    }
    // Reached only when all five attempts failed to get /ready back.
    FAIL() << "oscdump never came up";
}
