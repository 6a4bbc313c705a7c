#pragma once

// The body of a session's decode thread: sets up the pipeline of the loaded
// language and mode, reports ready, runs passes over the arriving audio until
// the input has ended, and uncounts the session as its last action.
void OfflineAsrDecodeThread();
