// The upper layer.
