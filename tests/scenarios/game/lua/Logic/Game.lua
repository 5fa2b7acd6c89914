-- The game module the start-up runs; scenarios install the handlers they need on it.
Game = { starts = (Game and Game.starts or 0) }

function Game.OnInitOK()
    Game.starts = Game.starts + 1
    print("scenario: OnInitOK " .. Game.starts)
end
