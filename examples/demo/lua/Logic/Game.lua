-- The game's entry after the scripts start; the session (Logic/Session) does the work.
Game = { version = "installed" }
require "Logic/Session"
