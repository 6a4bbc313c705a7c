/*
 * Reads the sound server's sources and defaults in two independent ways. Query runs a private main
 * loop on the calling thread, sends two requests and lets the callbacks fill a QueryState until
 * both are answered or the deadline passes. A PulseSourceList object instead keeps a subscribed
 * connection on a loop thread, whose callbacks only touch the atomics in Watch. The watch fetches
 * no list itself; it just counts reasons to query again.
 */
#include "PulseSourceList.h"

#include <pulse/pulseaudio.h>

#include <chrono>

namespace ZRASR {

namespace {

// Lives on Query's stack. Its callbacks run inside the dispatch call on the same thread, so no
// lock is needed.
struct QueryState
{
    PulseSourceList::Snapshot snapshot;
    int pending = 0;
    bool failed = false;
};

void OnServerInfo(pa_context *, const pa_server_info *info, void *userdata)
{
    auto *state = static_cast<QueryState *>(userdata);
    if (info) {
        state->snapshot.defaultSource = QByteArray(info->default_source_name ? info->default_source_name : "");
        state->snapshot.defaultSink = QByteArray(info->default_sink_name ? info->default_sink_name : "");
    } else {
        state->failed = true;
    }
    --state->pending;
}

// Called once per source and once more with eol set: positive at the end, negative on an error.
// Three sources thus mean four calls, but pending drops only on the last.
void OnSourceInfo(pa_context *, const pa_source_info *info, int eol, void *userdata)
{
    auto *state = static_cast<QueryState *>(userdata);
    if (eol != 0) {
        if (eol < 0)
            state->failed = true;
        --state->pending;
        return;
    }
    if (!info)
        return;
    PulseSourceList::Source source;
    source.name = QByteArray(info->name ? info->name : "");
    source.description = QString::fromUtf8(info->description ? info->description : "");
    // A monitor source carries the index of the sink it listens to; a real input has the invalid
    // index.
    source.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
    state->snapshot.sources.append(source);
}

void OnWatchState(pa_context *context, void *userdata)
{
    auto *watch = static_cast<PulseSourceList::Watch *>(userdata);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK
                                                 | PA_SUBSCRIPTION_MASK_SERVER);
        // This gives up only our reference; the request itself still goes through.
        if (pa_operation *op = pa_context_subscribe(context, mask, nullptr, nullptr))
            pa_operation_unref(op);
        // Whatever happened before the subscription is looked at once.
        ++watch->changes;
        // Set after the count has grown, so a reader that sees the watch active also sees the new
        // count and does not rely on an older one.
        watch->watching = true;
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        watch->watching = false;
        ++watch->changes;
    }
}

void OnWatchEvent(pa_context *, pa_subscription_event_type_t event, uint32_t, void *userdata)
{
    auto *watch = static_cast<PulseSourceList::Watch *>(userdata);
    const int facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const int type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    // Sources and devices coming and going, and the server's defaults; a
    // source that merely starts or stops recording changes nothing here.
    if ((facility == PA_SUBSCRIPTION_EVENT_SERVER && type == PA_SUBSCRIPTION_EVENT_CHANGE)
        || ((facility == PA_SUBSCRIPTION_EVENT_SOURCE || facility == PA_SUBSCRIPTION_EVENT_SINK)
            && type != PA_SUBSCRIPTION_EVENT_CHANGE))
        ++watch->changes;
}

} // namespace

PulseSourceList::PulseSourceList()
    : watch(std::make_unique<Watch>())
{
    watch->loop = pa_threaded_mainloop_new();
    if (!watch->loop)
        return;
    watch->context = pa_context_new(pa_threaded_mainloop_get_api(watch->loop), "Parlane source watch");
    if (!watch->context)
        return;
    // Both callbacks are in place before the loop thread starts, so no state change is missed and
    // no locking is needed here. If a step fails, watching simply stays false.
    pa_context_set_state_callback(watch->context, &OnWatchState, watch.get());
    pa_context_set_subscribe_callback(watch->context, &OnWatchEvent, watch.get());
    if (pa_context_connect(watch->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return;
    pa_threaded_mainloop_start(watch->loop);
}

PulseSourceList::~PulseSourceList()
{
    if (!watch->loop)
        return;
    // Stopping waits for the loop thread to end, so from here on no callback runs alongside this
    // code.
    pa_threaded_mainloop_stop(watch->loop);
    if (watch->context) {
        // Disconnecting changes the context's state, which would otherwise call OnWatchState
        // during the teardown.
        pa_context_set_state_callback(watch->context, nullptr, nullptr);
        pa_context_set_subscribe_callback(watch->context, nullptr, nullptr);
        pa_context_disconnect(watch->context);
        pa_context_unref(watch->context);
    }
    // The context uses the loop's API, so the loop goes last.
    pa_threaded_mainloop_free(watch->loop);
}

PulseSourceList::Snapshot PulseSourceList::Query(int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    // One deadline covers connecting and both answers; a steady clock keeps it unaffected by
    // changes of the system time.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);

    pa_mainloop *loop = pa_mainloop_new();
    if (!loop)
        return {};
    pa_context *context = pa_context_new(pa_mainloop_get_api(loop), "Parlane");
    if (!context) {
        pa_mainloop_free(loop);
        return {};
    }

    QueryState state;
    bool asked = false;
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        for (;;) {
            const pa_context_state_t contextState = pa_context_get_state(context);
            if (!PA_CONTEXT_IS_GOOD(contextState)) {
                state.failed = true;
                break;
            }
            // The loop passes here again after each dispatch, so asked keeps the requests from
            // being sent twice.
            if (contextState == PA_CONTEXT_READY && !asked) {
                asked = true;
                state.pending = 2;
                pa_operation *server = pa_context_get_server_info(context, &OnServerInfo, &state);
                pa_operation *sources = pa_context_get_source_info_list(context, &OnSourceInfo, &state);
                if (!server || !sources)
                    state.failed = true;
                if (server)
                    pa_operation_unref(server);
                if (sources)
                    pa_operation_unref(sources);
            }
            if (state.failed || (asked && state.pending == 0))
                break;
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                state.failed = true;
                break;
            }
            // The poll sleeps for at most the time left, and the dispatch runs the callbacks.
            // After a time-out the next pass finds no time left and gives up.
            if (pa_mainloop_prepare(loop, int(left.count())) < 0 || pa_mainloop_poll(loop) < 0
                || pa_mainloop_dispatch(loop) < 0) {
                state.failed = true;
                break;
            }
        }
        // The requests hold the address of state, so the context is closed and released before
        // state goes out of scope.
        pa_context_disconnect(context);
    }
    pa_context_unref(context);
    pa_mainloop_free(loop);

    // A partly filled list is dropped, so every failure returns the same empty, invalid snapshot.
    if (!asked || state.failed)
        return {};
    state.snapshot.valid = true;
    return state.snapshot;
}

} // namespace ZRASR
