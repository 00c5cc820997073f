// The channel library's translation unit anchor; codec and messenger live beside it.
