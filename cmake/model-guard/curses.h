// On the model layer's include path only: the model draws nothing.
#error "the model layer does not use curses"
