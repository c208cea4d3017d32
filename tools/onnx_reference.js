// Reference outputs of the denoiser graphs on fixed pseudo-random inputs of
// 64 frames (batch 1), sampled to keep the files small. The interpreter's
// tests regenerate the same inputs (xorshift32, see below).
//
// File layout (little-endian): "ZIRF", u32 version 1, u32 frames,
// u32 output count; per output: u32 name length, name, u32 rank, u32 dims,
// u32 time axis, u32 stride; then per frame t the float32 elements of that
// frame (time axis removed, row-major) whose index i has i % stride == t % stride.
const fs = require('fs');
const path = require('path');
const ort = require('onnxruntime-node');

const FRAMES = 64;

function xorshift(seed) {
  let x = seed >>> 0;
  return () => {
    x ^= x << 13; x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5; x >>>= 0;
    return (x >>> 8) / 16777216;
  };
}

// Inputs: shape with 'S' for the time axis, value range [lo, hi).
// Outputs: [time axis, sampling stride].
const GRAPHS = [
  { file: 'enc.onnx', seed: 1, lo: -1, hi: 1,
    inputs: [['feat_erb', [1, 1, 'S', 32]], ['feat_spec', [1, 2, 'S', 96]]],
    outputs: { e0: [2, 32], e1: [2, 16], e2: [2, 8], e3: [2, 8], emb: [1, 8], c0: [2, 64], lsnr: [1, 1] } },
  { file: 'erb_dec.onnx', seed: 2, lo: 0, hi: 1,
    inputs: [['emb', [1, 'S', 512]], ['e3', [1, 64, 'S', 8]], ['e2', [1, 64, 'S', 8]],
             ['e1', [1, 64, 'S', 16]], ['e0', [1, 64, 'S', 32]]],
    outputs: { m: [2, 1] } },
  { file: 'df_dec.onnx', seed: 3, lo: 0, hi: 1,
    inputs: [['emb', [1, 'S', 512]], ['c0', [1, 64, 'S', 96]]],
    outputs: { coefs: [1, 8] } },
];

function makeInputs(g, frames) {
  const next = xorshift(g.seed);
  const feeds = {};
  for (const [name, shape] of g.inputs) {
    const dims = shape.map((d) => (d === 'S' ? frames : d));
    const n = dims.reduce((a, b) => a * b, 1);
    const data = new Float32Array(n);
    for (let i = 0; i < n; ++i) data[i] = g.lo + (g.hi - g.lo) * next();
    feeds[name] = new ort.Tensor('float32', data, dims);
  }
  return feeds;
}

function u32(v) { const b = Buffer.alloc(4); b.writeUInt32LE(v); return b; }

function sample(tensor, timeAxis, stride) {
  const dims = tensor.dims;
  const outer = dims.slice(0, timeAxis).reduce((a, b) => a * b, 1);
  const inner = dims.slice(timeAxis + 1).reduce((a, b) => a * b, 1);
  const frames = dims[timeAxis];
  const parts = [];
  for (let t = 0; t < frames; ++t) {
    const vals = [];
    for (let i = 0; i < outer * inner; ++i) {
      if (i % stride !== t % stride) continue;
      const o = Math.floor(i / inner), k = i % inner;
      vals.push(tensor.data[(o * frames + t) * inner + k]);
    }
    parts.push(Buffer.from(new Float32Array(vals).buffer));
  }
  return Buffer.concat(parts);
}

async function main() {
  const [modelDir, outDir] = process.argv.slice(2);
  const opts = { intraOpNumThreads: 1, interOpNumThreads: 1, executionMode: 'sequential' };
  let msPerFrame = 0;
  for (const g of GRAPHS) {
    const session = await ort.InferenceSession.create(path.join(modelDir, g.file), opts);
    const result = await session.run(makeInputs(g, FRAMES));
    const names = Object.keys(g.outputs);
    const parts = [Buffer.from('ZIRF'), u32(1), u32(FRAMES), u32(names.length)];
    for (const name of names) {
      const t = result[name];
      const [timeAxis, stride] = g.outputs[name];
      parts.push(u32(name.length), Buffer.from(name), u32(t.dims.length));
      for (const d of t.dims) parts.push(u32(d));
      parts.push(u32(timeAxis), u32(stride), sample(t, timeAxis, stride));
    }
    const file = path.join(outDir, g.file.replace('.onnx', '.ref'));
    fs.writeFileSync(file, Buffer.concat(parts));
    console.log(`${file}: ${fs.statSync(file).size} bytes`);

    // Whole-sequence speed on a longer input, single thread.
    const long = makeInputs(g, 1000);
    await session.run(long);
    const runs = 5;
    const t0 = process.hrtime.bigint();
    for (let r = 0; r < runs; ++r) await session.run(long);
    const ms = Number(process.hrtime.bigint() - t0) / 1e6 / runs / 1000;
    console.log(`${g.file}: ${ms.toFixed(4)} ms per frame (onnxruntime ${ort.env.versions.common}, 1 thread, 1000 frames)`);
    msPerFrame += ms;
  }
  console.log(`all three graphs: ${msPerFrame.toFixed(4)} ms per frame, real-time factor ${(msPerFrame / 10).toFixed(4)}`);
}

main().catch((e) => { console.error(e); process.exit(1); });
