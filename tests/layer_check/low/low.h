// The lower layer.
