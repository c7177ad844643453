// worker_protocol.cpp -- the messages made and read by nlohmann::json, and
// their frames on the channel.
#include "worker_protocol.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>

#include <nlohmann/json.hpp>
#include <zlib.h>

#include "format.h"
#include "parse.h"

namespace grin {

namespace {

using Json = nlohmann::json;

// Text rather than JSON numbers: the library writes a NaN or an infinity as null, which reals_from
// could not read back as a string.
Json reals(const double *v, std::size_t count)
{
    Json list = Json::array();
    for (std::size_t i = 0; i < count; ++i)
        list.push_back(format_double(v[i]));
    return list;
}

// Throws when the list is shorter than N or an element is not a string; elements past N are
// ignored. read_worker_message catches what is thrown here.
template <std::size_t N>
std::array<double, N> reals_from(const Json &list)
{
    std::array<double, N> v{};
    for (std::size_t i = 0; i < N; ++i)
        v[i] = parse_number(list.at(i).get<std::string>());
    return v;
}

// at() throws on a missing field where operator[] would not do, so a partial result is refused as
// a whole and never returned half filled.
CheckResult result_from(const Json &r)
{
    CheckResult result;
    result.name = r.at("name").get<std::string>();
    result.passed = r.at("passed").get<bool>();
    result.detail = r.at("detail").get<std::string>();
    result.has_worst = r.at("has_worst").get<bool>();
    // result_message writes the two worst fields under this same condition; without it they keep
    // their defaults.
    if (result.has_worst) {
        result.worst_point = reals_from<3>(r.at("worst_point"));
        result.worst_error = reals_from<1>(r.at("worst_error"))[0];
    }
    return result;
}

} // namespace

// The indent of -1 keeps the object on one line, and a newline inside the text is escaped, so the
// first raw newline in a message can only be the one that ends this line. With the replace
// handler, bytes that are not UTF-8 become U+FFFD instead of making dump throw.
std::string phase_message(const std::string &phase) { return Json{{"phase", phase}}.dump(-1, ' ', false, Json::error_handler_t::replace); }
std::string check_message(std::size_t which) { return Json{{"check", which}}.dump(); }
std::string picture_message(std::size_t bytes) { return Json{{"picture", bytes}}.dump(); }
std::string picture_end_message(std::size_t total) { return Json{{"picture_end", total}}.dump(); }
std::string done_message(int code) { return Json{{"done", code}}.dump(); }
// Any stream other than 1 is sent as stderr.
std::string standard_message(int stream, std::size_t bytes) { return Json{{stream == 1 ? "stdout" : "stderr", bytes}}.dump(); }
std::string threw_message(const std::string &what) { return Json{{"threw", what}}.dump(-1, ' ', false, Json::error_handler_t::replace); }
std::string interim_message(const std::string &output)
{
    return Json{{"interim", output}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string result_message(const CheckResult &r)
{
    Json result{{"name", r.name}, {"passed", r.passed}, {"detail", r.detail}, {"has_worst", r.has_worst}};
    if (r.has_worst) {
        result["worst_point"] = reals(r.worst_point.data(), 3);
        result["worst_error"] = reals(&r.worst_error, 1);
    }
    // A detail may quote bytes that are not UTF-8; they are escaped already,
    // but replace rather than throw if one slips through.
    return Json{{"result", result}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

WorkerMessage read_worker_message(const std::string &line)
{
    WorkerMessage m;
    try {
        const Json j = Json::parse(line);
        // Exactly one key is required, so the order of the tests below cannot change the outcome.
        // An object with one unfamiliar key passes them all and stays unknown.
        if (!j.is_object() || j.size() != 1)
            return m;
        if (j.contains("phase")) {
            m.phase = j["phase"].get<std::string>();
            m.kind = WorkerMessage::Kind::phase;
        } else if (j.contains("check")) {
            m.check = j["check"].get<std::size_t>();
            m.kind = WorkerMessage::Kind::check;
        } else if (j.contains("result")) {
            m.result = result_from(j["result"]);
            m.kind = WorkerMessage::Kind::result;
        } else if (j.contains("picture")) {
            m.bytes = j["picture"].get<std::size_t>();
            m.kind = WorkerMessage::Kind::picture;
        } else if (j.contains("picture_end")) {
            m.bytes = j["picture_end"].get<std::size_t>();
            m.kind = WorkerMessage::Kind::picture_end;
        } else if (j.contains("threw")) {
            m.phase = j["threw"].get<std::string>();
            m.kind = WorkerMessage::Kind::threw;
        } else if (j.contains("interim")) {
            m.interim = j["interim"].get<std::string>();
            m.kind = WorkerMessage::Kind::interim;
        } else if (j.contains("stdout") || j.contains("stderr")) {
            m.code = j.contains("stdout") ? 1 : 2;
            m.bytes = j[m.code == 1 ? "stdout" : "stderr"].get<std::size_t>();
            m.kind = WorkerMessage::Kind::standard;
        } else if (j.contains("done")) {
            m.code = j["done"].get<int>();
            m.kind = WorkerMessage::Kind::done;
        }
    } catch (const std::exception &) {
        // Text that is not JSON, a missing field and a value of the wrong type all end here, so no
        // exception reaches the caller for them.
        m.kind = WorkerMessage::Kind::unknown; // not ours
    }
    return m;
}

std::string new_channel_key()
{
    std::random_device random;
    char key[17];
    // Zero padding fixes the length: a draw of 0x2a gives 0000002a, so two draws fill 16 digits
    // and the 17th char holds the terminator.
    std::snprintf(key, sizeof key, "%08x%08x", static_cast<unsigned>(random()), static_cast<unsigned>(random()));
    return key;
}

namespace {

// The inner call, with a null buffer, yields zlib's starting value. The size is narrowed to uInt,
// which holds because both callers pass at most frame_limit bytes.
std::uint32_t crc_of(const char *bytes, std::size_t size)
{
    return static_cast<std::uint32_t>(
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(bytes), static_cast<uInt>(size)));
}

std::string frame_prefix(const std::string &key) { return "\x1egrin " + key + " "; }

// The longest header after the prefix: "4096 ffffffff +\n".
constexpr std::size_t header_room = 32;

} // namespace

bool send_in_frames(const std::string &key, const std::string &head, const char *bytes, std::size_t size,
                    const std::function<bool(const std::string &frame)> &send)
{
    const std::string prefix = frame_prefix(key);
    // With a 16-digit key the prefix is 23 bytes, so room is 4096 - 23 - 32 = 4041. The arithmetic
    // is unsigned: a key long enough to use up the frame would wrap it round.
    const std::size_t room = frame_limit - prefix.size() - header_room;
    const std::size_t total = head.size() + size;
    std::string payload, frame;
    payload.reserve(room);
    frame.reserve(frame_limit);
    std::size_t at = 0;
    // The body runs before the test so that an empty message still sends one frame, marked as the
    // last. A total of 5000 goes as 4041 bytes with "+" and then 959 with ".".
    do {
        // The next piece of head then bytes, with no copy of the whole.
        const std::size_t piece = std::min(room, total - at);
        payload.clear();
        if (at < head.size())
            payload.append(head, at, std::min(piece, head.size() - at));
        // One piece may straddle the two sources. With a head of 20 and 5000 bytes, the first
        // piece takes the head and 4021 bytes; the second starts at bytes + (4041 + 0 - 20) =
        // 4021. When size is 0 the head fills each piece, so a null bytes is never touched.
        if (payload.size() < piece)
            payload.append(bytes + (at + payload.size() - head.size()), piece - payload.size());
        char header[header_room];
        std::snprintf(header, sizeof header, "%zu %08x %c\n", piece,
                      static_cast<unsigned>(crc_of(payload.data(), piece)), at + piece < total ? '+' : '.');
        frame.assign(prefix).append(header).append(payload);
        if (!send(frame))
            return false;
        at += piece;
    } while (at < total);
    return true;
}

std::vector<std::string> channel_frames(const std::string &key, const std::string &message)
{
    std::vector<std::string> frames;
    // The frame is copied because send_in_frames reuses its buffer for the next one.
    send_in_frames(key, message, nullptr, 0, [&](const std::string &frame) {
        frames.push_back(frame);
        return true;
    });
    return frames;
}

ChannelReader::ChannelReader(std::string key) : prefix_(frame_prefix(key)) {}

void ChannelReader::feed(const std::string &bytes)
{
    pending_ += bytes;
    // Each true return has moved at_ forward, so the loop ends once the rest of pending_ needs
    // more bytes.
    while (take_frame()) {
    }
    // What was taken goes at once, not frame by frame: linear in the bytes.
    pending_.erase(0, at_);
    at_ = 0;
}

// Looks for one frame from at_ on. True means progress was made, by a frame taken or bytes
// skipped; false means wait for the next feed, with at_ left where the search must resume.
bool ChannelReader::take_frame()
{
    const std::size_t start = pending_.find(prefix_, at_);
    if (start == std::string::npos) {
        // Keep what could be the start of a prefix; the rest is not ours.
        const std::size_t keep = std::min(pending_.size() - at_, prefix_.size() - 1);
        dropped_ += pending_.size() - at_ - keep;
        at_ = pending_.size() - keep;
        return false;
    }
    dropped_ += start - at_;
    at_ = start;
    const std::size_t header_end = pending_.find('\n', at_ + prefix_.size());
    // No newline yet, but one may still come within header_room. Past that length the wait is over
    // and the candidate is rejected below.
    if (header_end == std::string::npos && pending_.size() - at_ < prefix_.size() + header_room)
        return false;
    std::size_t size = 0;
    unsigned crc = 0;
    char more = 0;
    const bool header_fits = header_end != std::string::npos && header_end - at_ - prefix_.size() < header_room;
    // The header alone scanned: sscanf measures the whole string it is given.
    const std::string header = header_fits ? pending_.substr(at_ + prefix_.size(), header_end - at_ - prefix_.size()) : "";
    // The limit on size also bounds the wait for the payload: a garbled length cannot keep
    // pending_ growing.
    const bool read = header_fits && std::sscanf(header.c_str(), "%zu %8x %c", &size, &crc, &more) == 3 &&
                      size <= frame_limit && (more == '+' || more == '.');
    if (!read) {
        dropped_ += 1; // no frame here after all: on from the next byte
        at_ += 1;
        return true;
    }
    // at_ still points at the prefix, so the header is read again when more bytes arrive.
    if (pending_.size() < header_end + 1 + size)
        return false;
    const char *payload = pending_.data() + header_end + 1;
    const std::size_t frame_end = header_end + 1 + size;
    if (crc_of(payload, size) != crc) {
        dropped_ += frame_end - at_;
        at_ = frame_end;
        return true;
    }
    if (!discarding_) {
        message_.append(payload, size);
        // A message of exactly message_limit is kept. Beyond it, the remaining frames are still
        // parsed but their payload is ignored until the one marked ".", after which the next
        // message starts afresh; too_long_ stays set.
        if (message_.size() > message_limit) {
            too_long_ = true;
            discarding_ = true;
            message_.clear();
        }
    }
    at_ = frame_end;
    if (more == '.') {
        if (!discarding_)
            take_message();
        discarding_ = false;
        message_.clear();
    }
    return true;
}

void ChannelReader::take_message()
{
    // Only the first newline divides: later ones belong to the raw bytes. With none, end is npos,
    // substr takes the whole message as the line, and picture stays empty.
    const std::size_t end = message_.find('\n');
    Item item;
    item.message = read_worker_message(message_.substr(0, end));
    if (end != std::string::npos)
        item.picture = message_.substr(end + 1);
    ready_.push_back(std::move(item));
}

// Messages come out in the order their last frames arrived, unknown ones included. When none is
// ready, item is left as it was.
bool ChannelReader::next(Item &item)
{
    if (ready_.empty())
        return false;
    item = std::move(ready_.front());
    ready_.pop_front();
    return true;
}

} // namespace grin
