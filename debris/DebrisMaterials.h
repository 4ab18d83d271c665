// The debris materials: one row of numbers per material, read by the simulation (how pieces
// fly, collide and age) and by the composite (how they look). The option "Fragment" of the
// Material parameter selects row 0, ..., "Digital" row 9.
#pragma once

namespace fx {

struct DebrisMaterial {
  float mG;         // gravity, uv/s^2; 0 <= mG < 0.5 means "float": a small gravity per piece
  float mTau;       // air-drag time constant, s
  float mInherit;   // share of the body's velocity a piece takes over
  float mPop;       // outward kick along the body's surface normal
  float mSpin;      // spin rate
  float mFlutA;     // flutter amplitude
  float mFlutW;     // flutter angular frequency
  float mStretch;   // streak stretch with speed
  float mExpand;    // growth over life
  float mTwinkle;   // flicker
  float mAdditive;  // share drawn as glow
  float mLife;      // life, s
  float mSizeMin;   // size range, picture heights
  float mSizeMax;
  float mSpawn;     // spawn-rate factor
  float mDrip;      // drips from still undersides allowed
  float mQuant;     // drawing snapped to a grid
  float mTurb;      // random jitter
  int mShape;       // drawing shape 0..8
  float mSizeBy;    // how the violence of the move picks sizes (+ bigger, - smaller)
  float mRest;      // restitution
  float mFric;      // friction
  float mCollide;   // collision strength
};

constexpr int kDebrisMaterialCount = 10;

// Fragment, Solid, Leaf Paper, Water, Viscous, Gas Fire, Light, Sparks, Sand Dust, Digital.
extern const DebrisMaterial kDebrisMaterials[kDebrisMaterialCount];

}  // namespace fx
