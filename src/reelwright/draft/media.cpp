#include "reelwright/draft/media.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/log.h>
}

#include "reelwright/draft/errors.hpp"
#include "reelwright/draft/paths.hpp"

namespace corvane::reelwright::draft {
namespace {

using Clock = std::chrono::steady_clock;

// A damaged or endless file must not hold the host's loop for long.
constexpr auto kProbeDeadline = std::chrono::seconds(10);

struct ContextCloser {
  void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};
using Context = std::unique_ptr<AVFormatContext, ContextCloser>;

struct FreeContext {
  void operator()(AVFormatContext* ctx) const { avformat_free_context(ctx); }
};

int past_deadline(void* opaque) { return Clock::now() > *static_cast<const Clock::time_point*>(opaque) ? 1 : 0; }

std::string av_error_text(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

[[noreturn]] void refuse(const std::string& path, const std::string& why) {
  throw DraftError("Cannot read media '" + printable(path) + "': " + why);
}

bool is_still_image_format(const AVInputFormat* format) {
  const std::string_view name = format && format->name ? format->name : "";
  return name == "image2" || name == "image2pipe" || name.ends_with("_pipe");
}

Micros duration_of(const AVFormatContext& ctx, const AVStream* stream) {
  if (ctx.duration != AV_NOPTS_VALUE && ctx.duration > 0) return ctx.duration;
  if (stream != nullptr && stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
    return av_rescale_q(stream->duration, stream->time_base, AVRational{1, AV_TIME_BASE});
  }
  return 0;
}

}  // namespace

MediaInfo probe_media(const std::string& path) {
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });

  std::error_code ec;
  const auto status = std::filesystem::status(to_path(path), ec);
  if (path.find('\0') != std::string::npos || ec || !std::filesystem::exists(status)) {
    refuse(path, "no such file");
  }
  // Devices and pipes could block the open itself, where no deadline reaches.
  if (!std::filesystem::is_regular_file(status)) refuse(path, "not a regular file");

  std::unique_ptr<AVFormatContext, FreeContext> fresh(avformat_alloc_context());
  if (!fresh) refuse(path, "out of memory");
  Clock::time_point deadline = Clock::now() + kProbeDeadline;
  fresh->interrupt_callback.callback = &past_deadline;
  fresh->interrupt_callback.opaque = &deadline;

  AVFormatContext* raw = fresh.get();
  // On failure avformat_open_input frees the context itself.
  const int opened = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
  fresh.release();
  if (opened < 0) refuse(path, av_error_text(opened));
  Context ctx(raw);
  const int found = avformat_find_stream_info(ctx.get(), nullptr);
  if (found < 0) refuse(path, av_error_text(found));

  const AVStream* picture = nullptr;
  const AVStream* sound = nullptr;
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    const AVStream* stream = ctx->streams[i];
    const AVMediaType type = stream->codecpar->codec_type;
    // Cover art inside a music file is no picture of the clip.
    if (type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      if (picture == nullptr) picture = stream;
    } else if (type == AVMEDIA_TYPE_AUDIO && sound == nullptr) {
      sound = stream;
    }
  }
  if (picture == nullptr && sound == nullptr) refuse(path, "no picture and no sound in it");

  MediaInfo info;
  info.has_audio = sound != nullptr;
  if (picture != nullptr) {
    info.width = picture->codecpar->width;
    info.height = picture->codecpar->height;
    if (info.width <= 0 || info.height <= 0) refuse(path, "the picture has no size");
    if (is_still_image_format(ctx->iformat) && sound == nullptr) {
      info.kind = MediaKind::photo;
      info.duration = kPhotoDuration;
      return info;
    }
    info.kind = MediaKind::video;
  } else {
    info.kind = MediaKind::audio;
  }
  info.duration = duration_of(*ctx, picture != nullptr ? picture : sound);
  if (info.duration <= 0) refuse(path, "its length is unknown");
  if (info.duration > kMaxTime) refuse(path, "too long");
  return info;
}

}  // namespace corvane::reelwright::draft
