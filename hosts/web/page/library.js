// The web host's calls into its page (web_page.h): each hands over to the
// page's own object, Module.page (page.js).
mergeInto(LibraryManager.library, {
  plumpedal_page_now: function () {
    return performance.now();
  },
  plumpedal_page_wait: function (ms) {
    // The program's stack is put aside until the page wakes it.
    return Asyncify.handleSleep(function (wakeUp) {
      Module.page.wait(ms, wakeUp);
    });
  },
  plumpedal_page_canvas_size: function (width, height) {
    var size = Module.page.canvasSize();
    HEAP32[width >> 2] = size[0];
    HEAP32[height >> 2] = size[1];
  },
  plumpedal_page_present: function (rgba, width, height, retrace, top, bottom) {
    // The canvas's pixels where the program keeps them: the page draws
    // from there, no copy between (a view made anew after memory grows).
    Module.page.present(function () {
      return new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4);
    }, rgba, width, height, retrace, top, bottom);
  },
  plumpedal_page_picture_waiting: function () {
    Module.page.pictureWaiting();
  },
  plumpedal_page_release_pixels: function () {
    Module.page.releasePixels();
  },
  plumpedal_page_retrace: function (retrace) {
    Module.page.retrace(retrace);
  },
  plumpedal_page_sound: function (frames, count) {
    Module.page.sound(HEAP16.subarray(frames >> 1, (frames >> 1) + 2 * count));
  },
  plumpedal_page_sound_played: function () {
    return Module.page.soundPlayed();
  },
  // PlumpedalPageInput: kind at 0, ms at 8, code[32] at 16, text[16] at 48, ctrlOrAlt at 64.
  plumpedal_page_input: function (out) {
    var e = Module.page.nextInput();
    if (!e) return 0;
    HEAP32[out >> 2] = e.kind;
    HEAPF64[(out + 8) >> 3] = e.ms;
    stringToUTF8(e.code || '', out + 16, 32);
    stringToUTF8(e.text || '', out + 48, 16);
    HEAP32[(out + 64) >> 2] = e.ctrlOrAlt ? 1 : 0;
    return e.kind;
  },
  plumpedal_page_paused: function () {
    return Module.page.paused() ? 1 : 0;
  },
  plumpedal_page_keep_hiscores: function () {
    Module.page.keepHiScores();
  },
  plumpedal_page_refresh_hiscores: function () {
    Module.page.refreshHiScores();
  },
  plumpedal_page_start_clock: function () {
    return Module.page.startClock();
  },
  plumpedal_page_session_over: function (exitCode) {
    Module.page.sessionOver(exitCode);
  },
  plumpedal_page_line_input: function (maxLength) {
    Module.page.lineInput(maxLength);
  },
  plumpedal_page_keep_session: function (name) {
    Module.page.keepSession(UTF8ToString(name));
  },
  // PlumpedalViewerCommand: kind at 0, value at 8.
  plumpedal_page_viewer_command: function (out) {
    var c = Module.page.viewerCommand();
    if (!c) return 0;
    HEAP32[out >> 2] = c.kind;
    HEAPF64[(out + 8) >> 3] = c.value || 0;
    return c.kind;
  },
  plumpedal_page_viewer_state: function (shown, length, paused, speed, seeking, ended) {
    Module.page.viewerState(shown, length, !!paused, speed, !!seeking, !!ended);
  },
  plumpedal_page_viewer_held: function (rgb, width, height, retrace) {
    Module.page.viewerHeld(HEAPU8.slice(rgb, rgb + width * height * 3), width, height, retrace);
  },
  plumpedal_page_watch_refused: function (why) {
    Module.page.watchRefused(UTF8ToString(why));
  },
});
