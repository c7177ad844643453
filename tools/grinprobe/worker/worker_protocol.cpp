// worker_protocol.cpp -- the messages made and read by nlohmann::json, and
// the framing of the picture's raw bytes between them.
#include "worker_protocol.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "format.h"
#include "parse.h"

namespace grin {

namespace {

using Json = nlohmann::json;

Json reals(const double *v, std::size_t count)
{
    Json list = Json::array();
    for (std::size_t i = 0; i < count; ++i)
        list.push_back(format_double(v[i]));
    return list;
}

template <std::size_t N>
std::array<double, N> reals_from(const Json &list)
{
    std::array<double, N> v{};
    for (std::size_t i = 0; i < N; ++i)
        v[i] = parse_number(list.at(i).get<std::string>());
    return v;
}

CheckResult result_from(const Json &r)
{
    CheckResult result;
    result.name = r.at("name").get<std::string>();
    result.passed = r.at("passed").get<bool>();
    result.detail = r.at("detail").get<std::string>();
    result.has_worst = r.at("has_worst").get<bool>();
    if (result.has_worst) {
        result.worst_point = reals_from<3>(r.at("worst_point"));
        result.worst_error = reals_from<1>(r.at("worst_error"))[0];
    }
    return result;
}

} // namespace

std::string phase_message(const std::string &phase) { return Json{{"phase", phase}}.dump(-1, ' ', false, Json::error_handler_t::replace); }
std::string check_message(std::size_t which) { return Json{{"check", which}}.dump(); }
std::string picture_message(std::size_t bytes) { return Json{{"picture", bytes}}.dump(); }
std::string picture_end_message() { return Json{{"picture_end", true}}.dump(); }
std::string done_message(int code) { return Json{{"done", code}}.dump(); }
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
            m.kind = WorkerMessage::Kind::picture_end;
        } else if (j.contains("interim")) {
            m.interim = j["interim"].get<std::string>();
            m.kind = WorkerMessage::Kind::interim;
        } else if (j.contains("done")) {
            m.code = j["done"].get<int>();
            m.kind = WorkerMessage::Kind::done;
        }
    } catch (const std::exception &) {
        m.kind = WorkerMessage::Kind::unknown; // not ours
    }
    return m;
}

bool ChannelReader::next(Item &item)
{
    // Read bytes are dropped now and then, not on every message.
    if (at_ > (1u << 16) && at_ * 2 > buffer_.size()) {
        buffer_.erase(0, at_);
        at_ = 0;
    }
    if (picture_left_ > 0) {
        const std::size_t take = std::min(picture_left_, buffer_.size() - at_);
        if (take == 0)
            return false;
        item.is_picture = true;
        item.picture.assign(buffer_, at_, take);
        at_ += take;
        picture_left_ -= take;
        return true;
    }
    const std::size_t end = buffer_.find('\n', at_);
    if (end == std::string::npos)
        return false;
    item.is_picture = false;
    item.message = read_worker_message(buffer_.substr(at_, end - at_));
    at_ = end + 1;
    if (item.message.kind == WorkerMessage::Kind::picture)
        picture_left_ = item.message.bytes;
    return true;
}

} // namespace grin
