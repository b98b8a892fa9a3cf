// The receiving side of the hot-plug soak (HotPlugSoakTest.cpp), run as a process of its own so
// that the program under test sees its sequencer client as someone else's device.
//
// Usage: vm_soak_receiver [CLIENT_NAME [PORT_NAME]]
// Makes a sequencer client with one writable port and writes every MIDI byte that arrives there to
// standard output, as the bytes came. Anything on standard input, or its end, unplugs it: the port
// is deleted first, so that from then on every send to it fails, then whatever the kernel had
// already delivered is read and written out, and only then does the client go. A send that the
// kernel accepted is therefore never lost on this side.
//
// Exit status: 0; 1 when the sequencer could not be used; 2 when standard output failed; 3 when
// the kernel dropped events for lack of room (the senders were told, but the soak must know).

#include <alsa/asoundlib.h>

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <vector>

namespace
{

bool writeAll(const unsigned char* bytes, size_t length)
{
    while (length > 0)
    {
        const ssize_t n = ::write(STDOUT_FILENO, bytes, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        length -= (size_t)n;
    }
    return true;
}

struct Receiver
{
    snd_seq_t* seq = nullptr;
    snd_midi_event_t* decoder = nullptr;
    bool overflowed = false;
    bool outputFailed = false;

    // Reads every event the kernel holds for the client; false on a read error other than "none".
    bool drain()
    {
        for (;;)
        {
            snd_seq_event_t* ev = nullptr;
            const int r = snd_seq_event_input(seq, &ev);
            if (r == -EAGAIN)
                return true;
            if (r == -ENOSPC)
            {
                overflowed = true;
                std::fprintf(stderr, "vm_soak_receiver: the kernel dropped events for lack of room\n");
                continue;
            }
            if (r < 0)
            {
                std::fprintf(stderr, "vm_soak_receiver: reading an event failed: %s\n", snd_strerror(r));
                return false;
            }
            if (ev != nullptr)
                take(*ev);
        }
    }

    void take(const snd_seq_event_t& ev)
    {
        if (ev.type == SND_SEQ_EVENT_SYSEX)
        {
            if (!writeAll(static_cast<const unsigned char*>(ev.data.ext.ptr), ev.data.ext.len))
                outputFailed = true;
            return;
        }
        unsigned char bytes[16];
        const long n = snd_midi_event_decode(decoder, bytes, sizeof bytes, &ev);
        if (n > 0 && !writeAll(bytes, (size_t)n))
            outputFailed = true;
        // Events without MIDI bytes (the kernel's notices) carry nothing to pass on.
    }
};

} // namespace

int main(int argc, char** argv)
{
    const char* clientName = argc > 1 ? argv[1] : "Soak Receiver";
    const char* portName = argc > 2 ? argv[2] : "Soak In";
    std::signal(SIGPIPE, SIG_IGN); // a parent that went away shows as a failed write

    Receiver receiver;
    int err = snd_seq_open(&receiver.seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK);
    if (err < 0)
    {
        std::fprintf(stderr, "vm_soak_receiver: cannot open the sequencer: %s\n", snd_strerror(err));
        return 1;
    }
    snd_seq_set_client_name(receiver.seq, clientName);
    // Room for many dumps in the kernel and in the library, so that nothing is dropped while this
    // process waits for its turn on a busy machine.
    snd_seq_set_client_pool_input(receiver.seq, 2000);
    snd_seq_set_input_buffer_size(receiver.seq, 65536);
    const int port = snd_seq_create_simple_port(
        receiver.seq, portName, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0)
    {
        std::fprintf(stderr, "vm_soak_receiver: cannot create the port: %s\n", snd_strerror(port));
        return 1;
    }
    err = snd_midi_event_new(16, &receiver.decoder);
    if (err < 0)
    {
        std::fprintf(stderr, "vm_soak_receiver: no event decoder: %s\n", snd_strerror(err));
        return 1;
    }
    snd_midi_event_no_status(receiver.decoder, 1);

    const int count = snd_seq_poll_descriptors_count(receiver.seq, POLLIN);
    std::vector<pollfd> fds((size_t)count + 1);
    fds[0] = pollfd{STDIN_FILENO, POLLIN, 0};
    snd_seq_poll_descriptors(receiver.seq, &fds[1], (unsigned int)count, POLLIN);
    bool ok = true;
    for (;;)
    {
        if (::poll(fds.data(), (nfds_t)fds.size(), -1) < 0)
        {
            if (errno == EINTR)
                continue;
            std::perror("vm_soak_receiver: poll");
            ok = false;
            break;
        }
        if (!receiver.drain() || receiver.outputFailed)
        {
            ok = false;
            break;
        }
        if (fds[0].revents != 0)
            break; // unplugged
    }

    // The port goes first: the kernel finishes the deliveries under way and refuses later ones,
    // so what it accepted is all in the client's queue now.
    err = snd_seq_delete_simple_port(receiver.seq, port);
    if (err < 0)
    {
        std::fprintf(stderr, "vm_soak_receiver: cannot delete the port: %s\n", snd_strerror(err));
        ok = false;
    }
    if (!receiver.drain())
        ok = false;
    snd_midi_event_free(receiver.decoder);
    snd_seq_close(receiver.seq);
    if (receiver.outputFailed)
        return 2;
    if (receiver.overflowed)
        return 3;
    return ok ? 0 : 1;
}
