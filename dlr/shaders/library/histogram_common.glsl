// Luminance histograms of 256 bins: bin 0 holds the texels darker than the range's start
// (or black), bins 1 to 255 the log2 luminance from minLuminance over the range.
const uint HistogramBins = 256u;
shared uint HistogramShared[HistogramBins];
