/*
 * Hands the review's state to the app as a resource, by move.
 */
#include "client/duel_cover_review.hpp"

namespace brindlemar::client::duel_cover_review {

void install(engine::app::App& app, Review review) { app.insert_resource(std::move(review)); }

}  // namespace brindlemar::client::duel_cover_review
