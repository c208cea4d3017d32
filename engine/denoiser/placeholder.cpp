// Replaced when the denoiser sources land.
