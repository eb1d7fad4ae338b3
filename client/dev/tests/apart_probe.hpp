#pragma once
// A developer header with nothing in it, for `apart_forms.cmake` to include from the game's side: it
// needs no include path of its own, so the only thing that can refuse it is the apart rule.
