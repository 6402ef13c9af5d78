/*
 * Encodes a run's pictures and sound into an MP4 (H.264, AAC) or WebM (VP9, Opus) file through
 * FFmpeg's libraries. Retraces go to a FrameSequence, which calls back into the Encoder as its
 * sink, and each frame sent is encoded and muxed. Sound is resampled, gathered in a FIFO and cut
 * into encoder frames, with both streams meeting in the muxer. All is written to a temporary file:
 * finish must empty every stage before commit puts it at the target, and an Encoder destroyed
 * without a commit removes it.
 */
#include "hosts/video/video_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "hosts/video/frames.h"
#include "platform/dos.h"

namespace hosts::video {

namespace {

constexpr int kFramesPerSecond = 70;
// A key frame at least every 140 frames, so a player that seeks has at most two seconds to decode
// first.
constexpr int kKeyFrameEvery = 2 * kFramesPerSecond;
constexpr int kIoBufferBytes = 1 << 20;

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The temporary file through libavformat's own I/O, read and written at
// offsets of its own, so that a second context (MP4's pass that moves the
// index to the front) can read it beside the first.
struct FileAt {
    // Borrowed: freeIo deletes the FileAt but leaves the descriptor open, since the reader and the
    // writer share it. The Encoder closes it.
    int fd;
    std::int64_t position = 0;
};

// pread leaves the descriptor's own offset alone. The end of the file must be told as AVERROR_EOF,
// not as 0 bytes.
int readAt(void* opaque, std::uint8_t* buffer, int size) {
    auto* f = static_cast<FileAt*>(opaque);
    ssize_t n = ::pread(f->fd, buffer, static_cast<std::size_t>(size), f->position);
    if (n < 0) return AVERROR(errno);
    if (n == 0) return AVERROR_EOF;
    f->position += n;
    return static_cast<int>(n);
}

// libavformat 61 made the buffer const.
#if LIBAVFORMAT_VERSION_MAJOR < 61
using WrittenBytes = std::uint8_t*;
#else
using WrittenBytes = const std::uint8_t*;
#endif

// pwrite may take less than it is given, so this goes on until all is written. A return of 0 sets
// no errno and is told as EIO.
int writeAt(void* opaque, WrittenBytes buffer, int size) {
    auto* f = static_cast<FileAt*>(opaque);
    for (int done = 0; done < size;) {
        ssize_t n = ::pwrite(f->fd, buffer + done, static_cast<std::size_t>(size - done), f->position);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return AVERROR(n < 0 ? errno : EIO);
        done += static_cast<int>(n);
        f->position += n;
    }
    return size;
}

// Moves only this FileAt's position, never the descriptor's. AVSEEK_SIZE asks for the file's size
// and moves nothing; AVSEEK_FORCE is a hint that may come with any whence, so it is masked off.
std::int64_t seekAt(void* opaque, std::int64_t offset, int whence) {
    auto* f = static_cast<FileAt*>(opaque);
    struct stat st {};
    if ((whence & ~AVSEEK_FORCE) == AVSEEK_SIZE || (whence & ~AVSEEK_FORCE) == SEEK_END) {
        if (::fstat(f->fd, &st) != 0) return AVERROR(errno);
        if ((whence & ~AVSEEK_FORCE) == AVSEEK_SIZE) return st.st_size;
        return f->position = st.st_size + offset;
    }
    if ((whence & ~AVSEEK_FORCE) == SEEK_CUR) return f->position += offset;
    return f->position = offset;
}

// The buffer comes from av_malloc because libavformat may free or replace it. On success the
// context holds both the buffer and the FileAt, and freeIo must release them; null means out of
// memory.
AVIOContext* ioOver(int fd, bool write) {
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
    if (!buffer) return nullptr;
    auto* f = new FileAt{fd};
    AVIOContext* io =
        avio_alloc_context(buffer, kIoBufferBytes, write ? 1 : 0, f, readAt, write ? writeAt : nullptr, seekAt);
    if (!io) {
        av_free(buffer);
        delete f;
    }
    return io;
}

// The buffer is freed through the context, which may hold another than ioOver gave it, and
// avio_context_free does not free it. Nothing is flushed here: bytes still buffered are lost, so
// finish flushes first. The caller's pointer ends null.
void freeIo(AVIOContext*& io) {
    if (!io) return;
    delete static_cast<FileAt*>(io->opaque);
    av_freep(&io->buffer);
    avio_context_free(&io);
}

// The faststart pass opens the output a second time by its url, the temporary's path. It gets a
// context with a position of its own, starting at 0, so its reads do not move the writer.
int openAgain(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary**) {
    // Only the file itself, and only to read it back.
    if (std::strcmp(url, s->url) != 0 || (flags & AVIO_FLAG_WRITE)) return AVERROR(EPERM);
    auto* own = static_cast<FileAt*>(s->pb->opaque);
    *pb = ioOver(own->fd, false);
    return *pb ? 0 : AVERROR(ENOMEM);
}

int closeAgain(AVFormatContext*, AVIOContext* pb) {
    freeIo(pb);
    return 0;
}

// With flags 0 only the object itself is searched, so an encoder's private options must be set on
// its priv_data. An unknown name and a bad value both throw.
void setOption(void* object, const char* name, const char* value) {
    if (av_opt_set(object, name, value, 0) < 0) throw VideoError{std::string("the encoder refuses ") + name};
}

}  // namespace

struct VideoFile::Encoder final : FrameSink {
    std::filesystem::path target, temporary;
    int fd = -1;
    bool committed = false;
    AVFormatContext* format = nullptr;
    AVCodecContext* picture = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* pictureStream = nullptr;
    AVStream* audioStream = nullptr;
    // One picture used for every frame: it keeps the rows that FrameSequence does not redraw.
    AVFrame* frame = nullptr;
    AVFrame* samples = nullptr;
    AVPacket* packet = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    // Planar sound fills both, one channel each; interleaved sound uses only the first.
    std::vector<std::uint8_t> converted[2];
    std::int64_t audioPts = 0;
    // Sound frames still to be left out: what played before the first retrace.
    std::uint64_t soundBefore = platform::kSamplesPerRetrace;
    std::unique_ptr<FrameSequence> frames;

    [[noreturn]] void fail(const std::string& what, int code) const { throw VideoError{what + ": " + errorText(code)}; }

    // Copes with an Encoder built only in part, as the pointers start null and fd at -1. The I/O
    // context goes before the format that points to it, because avformat_free_context leaves a
    // custom one alone. After a commit fd is -1 and the file stays.
    ~Encoder() override {
        frames.reset();
        av_packet_free(&packet);
        av_frame_free(&frame);
        av_frame_free(&samples);
        avcodec_free_context(&picture);
        avcodec_free_context(&audio);
        swr_free(&resampler);
        if (fifo) av_audio_fifo_free(fifo);
        if (format) {
            freeIo(format->pb);
            avformat_free_context(format);
        }
        if (fd >= 0) ::close(fd);
        if (!committed && !temporary.empty()) ::unlink(temporary.c_str());
    }

    AVCodecContext* openCodec(const char* name, AVStream*& stream) {
        const AVCodec* codec = avcodec_find_encoder_by_name(name);
        if (!codec) throw VideoError{std::string("this system's libavcodec has no ") + name + " encoder"};
        AVCodecContext* c = avcodec_alloc_context3(codec);
        stream = avformat_new_stream(format, nullptr);
        if (!c || !stream) throw VideoError{"out of memory"};
        // Such a container keeps the codec's headers in its own header. The encoder must know
        // before it is opened.
        if (format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        return c;
    }

    // Every setting must be made before this call. The parameters are copied after opening, which
    // is when the codec's header data exists. The time base is only a wish: avformat_write_header
    // may choose another.
    void startCodec(AVCodecContext* c, AVStream* stream) {
        if (int e = avcodec_open2(c, c->codec, nullptr); e < 0) fail(std::string("opening ") + c->codec->name, e);
        if (int e = avcodec_parameters_from_context(stream->codecpar, c); e < 0) fail("the stream's parameters", e);
        stream->time_base = c->time_base;
    }

    void openPicture(Container container, int height) {
        picture = openCodec(container == Container::Mp4 ? "libx264" : "libvpx-vp9", pictureStream);
        picture->width = frameWidth(height);
        picture->height = height;
        picture->pix_fmt = AV_PIX_FMT_YUV420P;
        // One tick is one frame, so a frame's index is its pts: index 140 is at 2 seconds.
        picture->time_base = {1, kFramesPerSecond};
        picture->framerate = {kFramesPerSecond, 1};
        picture->sample_aspect_ratio = {1, 1};
        picture->gop_size = kKeyFrameEvery;
        // These tags must match what rgbToYuv computes (BT.709, limited range, centred chroma), or
        // players show wrong colours.
        picture->color_range = AVCOL_RANGE_MPEG;
        picture->colorspace = AVCOL_SPC_BT709;
        picture->color_primaries = AVCOL_PRI_BT709;
        picture->color_trc = AVCOL_TRC_BT709;
        picture->chroma_sample_location = AVCHROMA_LOC_CENTER;
        if (container == Container::Mp4) {
            setOption(picture->priv_data, "preset", "medium");
            setOption(picture->priv_data, "tune", "animation");
            setOption(picture->priv_data, "crf", "18");
            setOption(picture->priv_data, "profile", "high");
        } else {
            picture->bit_rate = 0;  // constant quality
            // hardware_concurrency may return 0 when it cannot tell; the clamp makes that one
            // thread.
            picture->thread_count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
            setOption(picture->priv_data, "crf", "20");
            setOption(picture->priv_data, "deadline", "good");
            setOption(picture->priv_data, "cpu-used", "4");
            setOption(picture->priv_data, "row-mt", "1");
            setOption(picture->priv_data, "tile-columns", "2");
        }
        startCodec(picture, pictureStream);
        pictureStream->avg_frame_rate = picture->framerate;
        frame = av_frame_alloc();
        if (!frame) throw VideoError{"out of memory"};
        // Format and size must be set before av_frame_get_buffer, which works out the planes from
        // them.
        frame->format = picture->pix_fmt;
        frame->width = picture->width;
        frame->height = picture->height;
        frame->color_range = picture->color_range;
        frame->colorspace = picture->colorspace;
        frame->color_primaries = picture->color_primaries;
        frame->color_trc = picture->color_trc;
        frame->chroma_location = picture->chroma_sample_location;
        if (int e = av_frame_get_buffer(frame, 0); e < 0) fail("a picture", e);
    }

    void openAudio(Container container) {
        const bool mp4 = container == Container::Mp4;
        audio = openCodec(mp4 ? "aac" : "libopus", audioStream);
        // Opus is encoded at 48000 Hz, so WebM's sound is resampled; for AAC the rate stays and
        // only the sample format changes.
        audio->sample_rate = mp4 ? static_cast<int>(platform::kSampleRate) : 48000;
        audio->sample_fmt = mp4 ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
        audio->bit_rate = mp4 ? 192000 : 160000;
        audio->time_base = {1, audio->sample_rate};
        av_channel_layout_default(&audio->ch_layout, 2);
        startCodec(audio, audioStream);
        AVChannelLayout stereo;
        av_channel_layout_default(&stereo, 2);
        if (swr_alloc_set_opts2(&resampler, &stereo, audio->sample_fmt, audio->sample_rate, &stereo, AV_SAMPLE_FMT_S16,
                                static_cast<int>(platform::kSampleRate), 0, nullptr) < 0 ||
            swr_init(resampler) < 0)
            throw VideoError{"cannot convert the sound for the encoder"};
        // The encoder stamps its first packet initial_padding samples before the first input. With
        // a padding of 312 the first samples are given 312 and that packet gets 0. The padding is
        // known only once startCodec has opened the codec.
        if (container == Container::WebM) audioPts = audio->initial_padding;
        fifo = av_audio_fifo_alloc(audio->sample_fmt, 2, 4096);
        samples = av_frame_alloc();
        if (!fifo || !samples) throw VideoError{"out of memory"};
    }

    // Encodes one frame and muxes every packet that is ready; a null input tells the encoder to
    // give up all it still holds. Reading until EAGAIN or EOF each time leaves the encoder ready
    // to take the next frame.
    void write(AVCodecContext* c, AVStream* stream, const AVFrame* input) {
        int e = avcodec_send_frame(c, input);
        if (e < 0) fail(std::string("encoding with ") + c->codec->name, e);
        for (;;) {
            e = avcodec_receive_packet(c, packet);
            if (e == AVERROR(EAGAIN) || e == AVERROR_EOF) return;
            if (e < 0) fail(std::string("encoding with ") + c->codec->name, e);
            // From the encoder's ticks to the muxer's: with WebM's milliseconds, frame index 7 of
            // 70 a second becomes 100.
            av_packet_rescale_ts(packet, c->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // The muxer takes over the packet's data and leaves it blank, so the one packet serves
            // again.
            if (int w = av_interleaved_write_frame(format, packet); w < 0) fail("writing", w);
        }
    }

    Planes writable() override {
        // The encoder may still hold the last picture's buffer. It is then copied to a new one,
        // old rows included, so the plane pointers must be read after this call.
        if (int e = av_frame_make_writable(frame); e < 0) fail("a picture", e);
        return {{frame->data[0], frame->data[1], frame->data[2]},
                {frame->linesize[0], frame->linesize[1], frame->linesize[2]}};
    }

    // An unchanged picture is encoded too, so that every index has its frame.
    void send(std::uint64_t index, bool) override {
        frame->pts = static_cast<std::int64_t>(index);
        write(picture, pictureStream, frame);
    }

    // Whole encoder frames from the FIFO; at the end, the rest too.
    void drainAudio(bool all) {
        // A frame_size of 0 means the encoder takes any number of samples.
        const int size = audio->frame_size > 0 ? audio->frame_size : 1024;
        // With frames of 1024, 2500 samples in the FIFO give two frames and leave 452 for a later
        // call, or for a short last frame when `all` is set.
        while (av_audio_fifo_size(fifo) >= size || (all && av_audio_fifo_size(fifo) > 0)) {
            // Lets go of the old buffer, which the encoder may still be using. It also clears the
            // fields, so they are all set again before a new buffer is made.
            av_frame_unref(samples);
            samples->nb_samples = std::min(size, av_audio_fifo_size(fifo));
            samples->format = audio->sample_fmt;
            samples->sample_rate = audio->sample_rate;
            if (av_channel_layout_copy(&samples->ch_layout, &audio->ch_layout) < 0) throw VideoError{"out of memory"};
            if (int e = av_frame_get_buffer(samples, 0); e < 0) fail("the sound", e);
            av_audio_fifo_read(fifo, reinterpret_cast<void**>(samples->data), samples->nb_samples);
            samples->pts = audioPts;
            audioPts += samples->nb_samples;
            write(audio, audioStream, samples);
        }
    }

    // Converts `count` stereo frames into the FIFO. A null `in` with count 0 draws out what the
    // resampler still holds.
    void resample(const std::int16_t* in, int count) {
        const int room = swr_get_out_samples(resampler, count);
        if (room < 0) throw VideoError{"cannot convert the sound for the encoder"};
        // Bytes for one sample in one plane: 4 for planar float, and 2 x 2 = 4 for interleaved
        // 16-bit stereo.
        const int bytes =
            av_get_bytes_per_sample(audio->sample_fmt) * (av_sample_fmt_is_planar(audio->sample_fmt) ? 1 : 2);
        std::uint8_t* out[2];
        for (int p = 0; p < 2; ++p) {
            converted[p].resize(static_cast<std::size_t>(room) * bytes + 64);
            out[p] = converted[p].data();
        }
        const auto* input = reinterpret_cast<const std::uint8_t*>(in);
        int got = swr_convert(resampler, out, room, in ? &input : nullptr, count);
        if (got < 0) throw VideoError{"cannot convert the sound for the encoder"};
        if (got > 0 && av_audio_fifo_write(fifo, reinterpret_cast<void**>(out), got) < got)
            throw VideoError{"out of memory"};
    }
};

VideoFile::VideoFile(std::filesystem::path target, Container container, int height) : encoder_(new Encoder) {
    Encoder& e = *encoder_;
    e.target = std::move(target);
    // Checked before the temporary is made, so a refused height leaves no file behind.
    if (!heightAllowed(height)) throw VideoError{"a video's height is even, from 200 to 2160"};
    av_log_set_level(AV_LOG_ERROR);
    e.fd = platform::dos::createTemporary(e.target, 0644, e.temporary);
    if (e.fd < 0) throw VideoError{std::strerror(errno)};
    // The container is named outright, not guessed from the temporary's name. That path becomes
    // the format's url, which openAgain compares.
    const char* name = container == Container::Mp4 ? "mp4" : "webm";
    if (int r = avformat_alloc_output_context2(&e.format, nullptr, name, e.temporary.c_str()); r < 0)
        e.fail("the container", r);
    e.format->pb = ioOver(e.fd, true);
    if (!e.format->pb) throw VideoError{"out of memory"};
    e.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Opus's decoder skips the encoder's first samples, which WebM says as a
    // codec delay; the sound is timed from there, so nothing need be shifted
    // and the first frame stays at 0, in step with the first sample.
    if (container == Container::WebM) e.format->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
    e.format->io_open = openAgain;
    e.format->io_close2 = closeAgain;
    e.packet = av_packet_alloc();
    if (!e.packet) throw VideoError{"out of memory"};
    // Both streams must exist before the header is written, and the header before any packet.
    e.openPicture(container, height);
    e.openAudio(container);
    AVDictionary* options = nullptr;
    if (container == Container::Mp4) av_dict_set(&options, "movflags", "+faststart", 0);
    int r = avformat_write_header(e.format, &options);
    // Freed before the result is looked at, as fail throws.
    av_dict_free(&options);
    if (r < 0) e.fail("the header", r);
    e.frames = std::make_unique<FrameSequence>(e.picture->width, e.picture->height, e);
}

VideoFile::~VideoFile() = default;

void VideoFile::retrace(std::uint64_t n, const platform::DisplayCapture& capture) {
    encoder_->frames->retrace(n, capture);
}

void VideoFile::sound(const std::int16_t* frames, std::size_t count) {
    Encoder& e = *encoder_;
    // The sound before the first retrace goes with the picture it would have had.
    const std::size_t before = static_cast<std::size_t>(std::min<std::uint64_t>(count, e.soundBefore));
    frames += 2 * before;
    count -= before;
    e.soundBefore -= before;
    while (count > 0) {
        // Small pieces, drained one by one, keep the conversion buffers and the FIFO short however
        // much sound comes at once.
        const int piece = static_cast<int>(std::min<std::size_t>(count, 4096));
        e.resample(frames, piece);
        e.drainAudio(false);
        frames += 2 * piece;
        count -= static_cast<std::size_t>(piece);
    }
}

// Call once, after the last picture and sound. The order follows the data: last frames, resampler,
// FIFO, then both encoders, the muxer's queue and the trailer. A stage emptied before the one that
// feeds it would lose the end of the run.
void VideoFile::finish(platform::ProgramTime end) {
    Encoder& e = *encoder_;
    e.frames->end(end);
    e.resample(nullptr, 0);  // what the resampler holds back
    e.drainAudio(true);
    e.write(e.picture, e.pictureStream, nullptr);
    e.write(e.audio, e.audioStream, nullptr);
    if (int r = av_interleaved_write_frame(e.format, nullptr); r < 0) e.fail("writing", r);
    if (int r = av_write_trailer(e.format); r < 0) e.fail("the index", r);
    avio_flush(e.format->pb);
    // Writes are buffered, so a failed one, such as on a full disk, may show only here, after the
    // flush.
    if (e.format->pb->error < 0) e.fail("writing", e.format->pb->error);
}

// Call only after finish, which this does not check. The descriptor is handed over and fd cleared
// first, so the destructor does not close it even when this throws. `committed` stays false on
// failure, and the destructor then removes the temporary.
void VideoFile::commit() {
    Encoder& e = *encoder_;
    int fd = e.fd;
    e.fd = -1;
    if (!platform::dos::commitTemporary(fd, e.temporary, e.target)) throw VideoError{std::strerror(errno)};
    e.committed = true;
}

std::uint64_t VideoFile::framesWritten() const { return encoder_->frames ? encoder_->frames->framesSent() : 0; }

}  // namespace hosts::video
