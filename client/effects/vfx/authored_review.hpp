#pragma once
// Resource: a review that judges the authored spell scenes themselves. While it exists, the effect
// library's bounce, death and support effects do not take the place of the authored scenes.

namespace brindlemar::client::vfx {

struct AuthoredScenesReview {};

}  // namespace brindlemar::client::vfx
