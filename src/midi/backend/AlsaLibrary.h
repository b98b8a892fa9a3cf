#pragma once

#include <alsa/asoundlib.h>

#include <atomic>
#include <cerrno>
#include <type_traits>

namespace Vn
{

// The ALSA library (libasound.so.2), loaded when the ALSA service first calls it rather than when
// the program starts: a program that shows a window before it needs a MIDI port (or that runs on
// the virtual service) does not pay for loading it before its first frame.
//
// Each ALSA function the backend calls has an object of the same name in this namespace, which
// ALSA's own macros (snd_seq_port_info_alloca, snd_seq_start_queue, ...) reach as well, since they
// call by unqualified name from the backend's code in Vn. A name missing from the list below is
// a link error (the program no longer links libasound itself), so no call can bypass it.
//
// The first call loads the library and looks the function up, once, thread-safely. When the
// library cannot be loaded, or lacks the function, the call does nothing and returns -ELIBACC
// (integers), null (pointers) or nothing: the service reports it as a sequencer it cannot open.
namespace AlsaLibrary
{

// The loaded library's address of the function name (ALSA's symbol version ALSA_0.9), or null.
void* symbol(const char* name);

// 1 when the library is loaded or could be loaded now; the reason otherwise in why (dlerror's).
int available(const char** why = nullptr);

template <typename Signature>
class Function;

template <typename R, typename... Args>
class Function<R(Args...)>
{
public:
    explicit constexpr Function(const char* n) : name(n) {}

    R operator()(Args... args) const
    {
        using Pointer = R (*)(Args...);
        Pointer f = pointer.load(std::memory_order_acquire);
        if (f == nullptr)
        {
            f = reinterpret_cast<Pointer>(symbol(name));
            if (f == nullptr)
                return missing();
            pointer.store(f, std::memory_order_release);
        }
        return f(args...);
    }

private:
    static R missing()
    {
        if constexpr (std::is_void_v<R>)
            return;
        else if constexpr (std::is_integral_v<R>)
            return static_cast<R>(-ELIBACC);
        else
            return R{};
    }

    const char* name;
    mutable std::atomic<R (*)(Args...)> pointer{nullptr};
};

} // namespace AlsaLibrary

// Every ALSA function the backend calls.
#define TORVEX_ALSA_FUNCTIONS(X)                                                                                    \
    X(snd_card_get_name)                                                                                            \
    X(snd_midi_event_decode)                                                                                        \
    X(snd_midi_event_encode_byte)                                                                                   \
    X(snd_midi_event_free)                                                                                          \
    X(snd_midi_event_new)                                                                                           \
    X(snd_midi_event_no_status)                                                                                     \
    X(snd_midi_event_reset_decode)                                                                                  \
    X(snd_midi_event_reset_encode)                                                                                  \
    X(snd_seq_alloc_queue)                                                                                          \
    X(snd_seq_client_id)                                                                                            \
    X(snd_seq_client_info_get_card)                                                                                 \
    X(snd_seq_client_info_get_client)                                                                               \
    X(snd_seq_client_info_get_name)                                                                                 \
    X(snd_seq_client_info_get_pid)                                                                                  \
    X(snd_seq_client_info_set_client)                                                                               \
    X(snd_seq_client_info_sizeof)                                                                                   \
    X(snd_seq_close)                                                                                                \
    X(snd_seq_connect_from)                                                                                         \
    X(snd_seq_control_queue)                                                                                        \
    X(snd_seq_create_simple_port)                                                                                   \
    X(snd_seq_delete_simple_port)                                                                                   \
    X(snd_seq_drain_output)                                                                                         \
    X(snd_seq_drop_output)                                                                                          \
    X(snd_seq_event_input)                                                                                          \
    X(snd_seq_event_output)                                                                                         \
    X(snd_seq_free_queue)                                                                                           \
    X(snd_seq_get_any_client_info)                                                                                  \
    X(snd_seq_get_any_port_info)                                                                                    \
    X(snd_seq_get_port_subscription)                                                                                \
    X(snd_seq_get_queue_status)                                                                                     \
    X(snd_seq_get_queue_timer)                                                                                      \
    X(snd_seq_open)                                                                                                 \
    X(snd_seq_poll_descriptors)                                                                                     \
    X(snd_seq_poll_descriptors_count)                                                                               \
    X(snd_seq_port_info_get_capability)                                                                             \
    X(snd_seq_port_info_get_name)                                                                                   \
    X(snd_seq_port_info_get_port)                                                                                   \
    X(snd_seq_port_info_set_client)                                                                                 \
    X(snd_seq_port_info_set_port)                                                                                   \
    X(snd_seq_port_info_sizeof)                                                                                     \
    X(snd_seq_port_subscribe_set_dest)                                                                              \
    X(snd_seq_port_subscribe_set_queue)                                                                             \
    X(snd_seq_port_subscribe_set_sender)                                                                            \
    X(snd_seq_port_subscribe_set_time_real)                                                                         \
    X(snd_seq_port_subscribe_set_time_update)                                                                       \
    X(snd_seq_port_subscribe_sizeof)                                                                                \
    X(snd_seq_query_next_client)                                                                                    \
    X(snd_seq_query_next_port)                                                                                      \
    X(snd_seq_queue_status_get_events)                                                                              \
    X(snd_seq_queue_status_get_real_time)                                                                           \
    X(snd_seq_queue_status_sizeof)                                                                                  \
    X(snd_seq_queue_timer_set_id)                                                                                   \
    X(snd_seq_queue_timer_set_resolution)                                                                           \
    X(snd_seq_queue_timer_set_type)                                                                                 \
    X(snd_seq_queue_timer_sizeof)                                                                                   \
    X(snd_seq_set_client_name)                                                                                      \
    X(snd_seq_set_client_pool_input)                                                                                \
    X(snd_seq_set_client_pool_output)                                                                               \
    X(snd_seq_set_input_buffer_size)                                                                                \
    X(snd_seq_set_output_buffer_size)                                                                               \
    X(snd_seq_set_queue_timer)                                                                                      \
    X(snd_seq_subscribe_port)                                                                                       \
    X(snd_seq_unsubscribe_port)                                                                                     \
    X(snd_strerror)                                                                                                 \
    X(snd_timer_id_set_card)                                                                                        \
    X(snd_timer_id_set_class)                                                                                       \
    X(snd_timer_id_set_device)                                                                                      \
    X(snd_timer_id_set_sclass)                                                                                      \
    X(snd_timer_id_set_subdevice)                                                                                   \
    X(snd_timer_id_sizeof)

#define TORVEX_ALSA_DECLARE(name) inline AlsaLibrary::Function<decltype(::name)> name{#name};
TORVEX_ALSA_FUNCTIONS(TORVEX_ALSA_DECLARE)
#undef TORVEX_ALSA_DECLARE

} // namespace Vn
