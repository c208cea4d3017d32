#!/usr/bin/env bash
# Writes the reference outputs of the three denoiser graphs, computed by
# onnxruntime (from the npm registry, in a temporary folder), for the
# interpreter's tests; then prints onnxruntime's time per frame.
#   tools/onnx_reference.sh [model folder] [output folder]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
models=${1:-$here/../shared/models/deepfilternet3}
out=${2:-$here/engine/denoiser/infer/tests/reference}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm init -y >/dev/null && ONNXRUNTIME_NODE_INSTALL=skip npm install --silent onnxruntime-node@1.31.1 >/dev/null)
mkdir -p "$out"
NODE_PATH="$work/node_modules" node "$here/tools/onnx_reference.js" "$models" "$out"
