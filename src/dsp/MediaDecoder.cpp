#include "MediaDecoder.h"

#include "DeepSearchVariant.h"
#include "FileIdentify.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

using FileIdentify::ErrorCode;
using FileIdentify::makeError;

namespace {

std::string ffmpegText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

AudioError errorFor(int ffmpegError, ErrorCode otherwise)
{
    if (ffmpegError == AVERROR(ENOMEM))
        return makeError(ErrorCode::outOfMemory, ffmpegText(ffmpegError));
    return makeError(otherwise, ffmpegText(ffmpegError));
}

struct FormatCloser {
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
struct CodecFreer {
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct PacketFreer {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct ResamplerFreer {
    void operator()(SwrContext *context) const { swr_free(&context); }
};

// Tags are looked up case-insensitively (FFmpeg's default), first in the container and then in
// the stream: ID3 and MP4 tags live in the container, Vorbis comments in the stream.
std::string tag(const AVFormatContext *format, const AVStream *stream,
    std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        for (const AVDictionary *dictionary : { format->metadata, stream->metadata }) {
            const AVDictionaryEntry *entry = av_dict_get(dictionary, key, nullptr, 0);
            if (entry && entry->value && *entry->value)
                return entry->value;
        }
    }
    return {};
}

std::string pictureMimeType(AVCodecID codec)
{
    switch (codec) {
    case AV_CODEC_ID_MJPEG:
        return "image/jpeg";
    case AV_CODEC_ID_PNG:
        return "image/png";
    case AV_CODEC_ID_GIF:
        return "image/gif";
    case AV_CODEC_ID_BMP:
        return "image/bmp";
    case AV_CODEC_ID_WEBP:
        return "image/webp";
    case AV_CODEC_ID_TIFF:
        return "image/tiff";
    default:
        return "application/octet-stream";
    }
}

AudioError noAudioFound()
{
    return makeError(ErrorCode::emptyTrack,
        "no audio in the first " + std::to_string(MediaDecoder::kNoAudioInputLimit >> 20) + " MiB of the file");
}

} // namespace

struct MediaDecoder::State {
    std::unique_ptr<AVFormatContext, FormatCloser> format;
    std::unique_ptr<AVCodecContext, CodecFreer> codec;
    AVStream *stream = nullptr;
    MediaMetadata metadata;
    std::optional<AttachedPicture> picture;
    bool decoded = false;

    // Input that yields no audio is given up on after a bounded amount: a parser that never finds
    // a frame (a large all-zero file) would otherwise buffer the whole file in memory.
    bool watching = false;
    bool sawFrame = false;
    std::int64_t watchFrom = 0;
    bool gaveUp = false;

    static int interrupt(void *opaque)
    {
        auto *state = static_cast<State *>(opaque);
        if (!state->watching || state->sawFrame || !state->format || !state->format->pb)
            return 0;
        if (state->format->pb->pos - state->watchFrom <= MediaDecoder::kNoAudioInputLimit)
            return 0;
        state->gaveUp = true;
        return 1;
    }
};

MediaDecoder::MediaDecoder(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

MediaDecoder::~MediaDecoder() = default;

const MediaMetadata &MediaDecoder::metadata() const noexcept
{
    return m_state->metadata;
}

const std::optional<AttachedPicture> &MediaDecoder::attachedPicture() const noexcept
{
    return m_state->picture;
}

AudioFormat MediaDecoder::sourceFormat() const noexcept
{
    const AVCodecParameters *parameters = m_state->stream->codecpar;
    return AudioFormat { static_cast<double>(parameters->sample_rate), parameters->ch_layout.nb_channels };
}

std::unique_ptr<MediaDecoder> MediaDecoder::open(const std::string &path)
{
    // A FIFO or a device would block the reader forever; only plain files are media here.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        const int error = errno;
        throw makeError(ErrorCode::cannotRead,
            error == ENOENT || error == ENOTDIR ? "no such file or folder"
                : error == EACCES               ? "permission denied"
                                                : std::strerror(error));
    }
    if (!S_ISREG(status.st_mode))
        throw makeError(ErrorCode::cannotRead, "not a regular file");

    auto state = std::make_unique<State>();

    // The "file:" prefix and the protocol list keep a path such as "http://x" or "concat:a|b",
    // and any playlist inside a file, from making FFmpeg reach the network or other protocols.
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext *rawFormat = avformat_alloc_context();
    if (!rawFormat) {
        av_dict_free(&options);
        throw makeError(ErrorCode::outOfMemory);
    }
    rawFormat->interrupt_callback = AVIOInterruptCB { &State::interrupt, state.get() };
    const std::string url = "file:" + path;
    int result = avformat_open_input(&rawFormat, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    // No format knows the bytes, or the one its name or a weak guess chose cannot read them (a
    // text file named .mp3): FFmpeg's "Invalid argument" would say nothing to the user.
    if (result == AVERROR_INVALIDDATA || result == AVERROR(EINVAL))
        throw makeError(ErrorCode::cannotRead, "not an audio file");
    if (result < 0)
        throw errorFor(result, ErrorCode::cannotRead);
    state->format.reset(rawFormat);

    // From here until the first decoded frame, the input read is bounded: a demuxer that skips
    // bytes looking for a frame can read a whole file inside one probe.
    state->watchFrom = rawFormat->pb ? rawFormat->pb->pos : 0;
    state->watching = true;

    // Like the ffmpeg tool, carry on when probing the streams fails: the parameters the demuxer
    // gave at open are often enough to decode.
    avformat_find_stream_info(rawFormat, nullptr);
    if (state->gaveUp)
        throw noAudioFound();

    for (unsigned i = 0; i < rawFormat->nb_streams; ++i) {
        AVStream *candidate = rawFormat->streams[i];
        if (!state->stream && candidate->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            state->stream = candidate;
        if (!state->picture && (candidate->disposition & AV_DISPOSITION_ATTACHED_PIC)
            && candidate->attached_pic.size > 0) {
            const AVPacket &picture = candidate->attached_pic;
            state->picture = AttachedPicture {
                std::vector<std::uint8_t>(picture.data, picture.data + picture.size),
                pictureMimeType(candidate->codecpar->codec_id),
            };
        }
    }
    if (!state->stream)
        throw makeError(ErrorCode::noAudioTrack);
    for (unsigned i = 0; i < rawFormat->nb_streams; ++i) {
        if (rawFormat->streams[i] != state->stream)
            rawFormat->streams[i]->discard = AVDISCARD_ALL;
    }

    const AVStream *stream = state->stream;
    state->metadata.title = tag(rawFormat, stream, { "title" });
    state->metadata.artist = tag(rawFormat, stream, { "artist", "album_artist", "performer" });
    state->metadata.album = tag(rawFormat, stream, { "album" });
    state->metadata.isrc = tag(rawFormat, stream, { "isrc", "TSRC" });
    if (rawFormat->duration != AV_NOPTS_VALUE && rawFormat->duration > 0)
        state->metadata.durationSeconds = static_cast<double>(rawFormat->duration) / AV_TIME_BASE;
    else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        state->metadata.durationSeconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);

    const AVCodec *decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder)
        throw makeError(ErrorCode::cannotRead,
            std::string("no decoder for ") + avcodec_get_name(stream->codecpar->codec_id));
    state->codec.reset(avcodec_alloc_context3(decoder));
    if (!state->codec)
        throw makeError(ErrorCode::outOfMemory);
    result = avcodec_parameters_to_context(state->codec.get(), stream->codecpar);
    if (result < 0)
        throw errorFor(result, ErrorCode::cannotRead);
    state->codec->pkt_timebase = stream->time_base;
    // One core per decode: the engine runs several decodes and renders side by side.
    state->codec->thread_count = 1;
    result = avcodec_open2(state->codec.get(), decoder, nullptr);
    if (result < 0)
        throw errorFor(result, ErrorCode::cannotRead);

    return std::unique_ptr<MediaDecoder>(new MediaDecoder(std::move(state)));
}

namespace {

// Converts decoded frames of whatever layout, sample format and rate to the working format. The
// resampler is rebuilt (after draining the old one) when a stream changes its format part-way.
class WorkingFormatConverter {
public:
    WorkingFormatConverter(const MediaDecoder::Consumer &consume, int fallbackChannels)
        : m_consume(consume)
        , m_fallbackChannels(fallbackChannels)
    {
    }
    ~WorkingFormatConverter() { av_channel_layout_uninit(&m_inputLayout); }

    std::uint64_t delivered() const noexcept { return m_delivered; }

    // Returns false once the consumer asked to stop.
    bool push(const AVFrame &frame)
    {
        if (frame.nb_samples <= 0 || frame.sample_rate <= 0)
            return true;
        AVChannelLayout layout {};
        if (frame.ch_layout.nb_channels > 0 && frame.ch_layout.order != AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_copy(&layout, &frame.ch_layout);
        else
            av_channel_layout_default(&layout,
                frame.ch_layout.nb_channels > 0 ? frame.ch_layout.nb_channels : m_fallbackChannels);
        if (layout.nb_channels <= 0) {
            av_channel_layout_uninit(&layout);
            return true;
        }
        const bool same = m_resampler && frame.format == m_inputFormat && frame.sample_rate == m_inputRate
            && av_channel_layout_compare(&layout, &m_inputLayout) == 0;
        if (!same) {
            if (m_resampler && !drain()) {
                av_channel_layout_uninit(&layout);
                return false;
            }
            configure(layout, frame.format, frame.sample_rate);
        }
        av_channel_layout_uninit(&layout);
        return convert(const_cast<const std::uint8_t **>(frame.extended_data), frame.nb_samples);
    }

    // Hands over what the resampler still holds at the end of the stream.
    bool drain()
    {
        if (!m_resampler)
            return true;
        for (;;) {
            const std::uint64_t before = m_delivered;
            if (!convert(nullptr, 0))
                return false;
            if (m_delivered == before)
                return true;
        }
    }

private:
    void configure(AVChannelLayout &layout, int sampleFormat, int sampleRate)
    {
        m_resampler.reset();
        av_channel_layout_uninit(&m_inputLayout);
        SwrContext *raw = nullptr;
        // FFmpeg 5.1 takes the layouts through pointers to non-const.
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        int result = swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_FLT,
            static_cast<int>(DeepSearch::kWorkingSampleRate), &layout,
            static_cast<AVSampleFormat>(sampleFormat), sampleRate, 0, nullptr);
        if (result < 0 || !raw) {
            swr_free(&raw);
            throw errorFor(result < 0 ? result : AVERROR(ENOMEM), ErrorCode::interrupted);
        }
        m_resampler.reset(raw);
        result = swr_init(raw);
        if (result < 0)
            throw errorFor(result, ErrorCode::interrupted);
        av_channel_layout_copy(&m_inputLayout, &layout);
        m_inputFormat = sampleFormat;
        m_inputRate = sampleRate;
    }

    bool convert(const std::uint8_t **input, int count)
    {
        const int room = swr_get_out_samples(m_resampler.get(), count);
        if (room <= 0)
            return true;
        try {
            if (m_output.size() < static_cast<std::size_t>(room))
                m_output.resize(static_cast<std::size_t>(room));
        } catch (const std::bad_alloc &) {
            throw makeError(ErrorCode::outOfMemory);
        }
        auto *output = reinterpret_cast<std::uint8_t *>(m_output.data());
        const int converted = swr_convert(m_resampler.get(), &output, room, input, count);
        if (converted < 0)
            throw errorFor(converted, ErrorCode::interrupted);
        if (converted == 0)
            return true;
        m_delivered += static_cast<std::uint64_t>(converted);
        return m_consume(m_output.data(), static_cast<std::size_t>(converted));
    }

    const MediaDecoder::Consumer &m_consume;
    int m_fallbackChannels;
    std::unique_ptr<SwrContext, ResamplerFreer> m_resampler;
    AVChannelLayout m_inputLayout {};
    int m_inputFormat = -1;
    int m_inputRate = 0;
    std::vector<float> m_output;
    std::uint64_t m_delivered = 0;
};

} // namespace

std::uint64_t MediaDecoder::decode(const Consumer &consume)
{
    if (m_state->decoded)
        throw makeError(ErrorCode::cannotRead, "the file was decoded already");
    m_state->decoded = true;

    AVFormatContext *format = m_state->format.get();
    AVCodecContext *codec = m_state->codec.get();
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    if (!packet || !frame)
        throw makeError(ErrorCode::outOfMemory);

    WorkingFormatConverter converter(consume, m_state->stream->codecpar->ch_layout.nb_channels);

    // Takes every frame the decoder has ready; false once the consumer asked to stop.
    auto receiveFrames = [&]() -> bool {
        for (;;) {
            const int result = avcodec_receive_frame(codec, frame.get());
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                return true;
            if (result == AVERROR(ENOMEM))
                throw errorFor(result, ErrorCode::outOfMemory);
            if (result < 0)
                return true; // a corrupt stretch: skip it, as the ffmpeg tool does
            m_state->sawFrame = true;
            const bool goOn = converter.push(*frame);
            av_frame_unref(frame.get());
            if (!goOn)
                return false;
        }
    };

    bool stopped = false;
    while (!stopped) {
        const int result = av_read_frame(format, packet.get());
        if (result == AVERROR_EOF)
            break;
        if (result < 0) {
            if (m_state->gaveUp)
                throw noAudioFound();
            if (result == AVERROR(ENOMEM))
                throw errorFor(result, ErrorCode::outOfMemory);
            // A file cut short ends with a read error at its end: what came before is kept.
            if (format->pb && avio_feof(format->pb))
                break;
            throw errorFor(result, ErrorCode::interrupted);
        }
        if (packet->stream_index != m_state->stream->index) {
            av_packet_unref(packet.get());
            continue;
        }
        const int sent = avcodec_send_packet(codec, packet.get());
        av_packet_unref(packet.get());
        if (sent == AVERROR(ENOMEM))
            throw errorFor(sent, ErrorCode::outOfMemory);
        // Any other refusal is a packet the decoder cannot use; the next one may be fine.
        stopped = !receiveFrames();
    }

    if (!stopped) {
        avcodec_send_packet(codec, nullptr);
        if (receiveFrames())
            converter.drain();
    }

    if (m_state->gaveUp)
        throw noAudioFound();
    if (converter.delivered() == 0)
        throw makeError(ErrorCode::emptyTrack);
    return converter.delivered();
}
