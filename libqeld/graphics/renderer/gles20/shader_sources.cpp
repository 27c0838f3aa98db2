// The two built-in shader stages. Each variant is compiled from these with
// the feature symbols of its mask defined in front (COLOR_ARRAY,
// TEXCOORD_ARRAY, FOG_ENABLED, TEXTURE_GL_ALPHA, LIGHT_ENABLED).
#include "libqeld/graphics/renderer/gles20/rendering_engine.h"

namespace libqeld {
namespace graphics {
namespace renderer {
namespace gles20 {

// Feature masks of five bits. Bit 8 occurs only together with bit 2, which drops 8 of the 32
// combinations (8, 9, 12, 13, 24, 25, 28 and 29). The second row is the first with bit 1 added.
const uint32_t kShaderBuildOrder[24] = {0, 16, 4, 20, 2, 18, 6, 22, 10, 26, 14, 30,
                                        1, 17, 5, 21, 3, 19, 7, 23, 11, 27, 15, 31};

// The literal starts with a line break, so the first declaration stands on its own line after the
// definitions in front. Lighting is done per vertex in eye space, where the viewer is at the
// origin: -p points to the viewer and -z is the distance ahead. A light with w = 0 is directional
// and its xyz is used as it is, so it must have unit length. The highlight is narrow: a normal and
// half vector with a dot product of 0.99 leave 0.99^150, about 0.22.
const char kVertexShaderSource[] = R"(
uniform highp mat4 u_mvp;
attribute highp vec4 a_position;

#ifdef TEXCOORD_ARRAY
attribute mediump vec2 a_texcoord;
varying mediump vec2 v_texcoord;
#endif

#ifdef COLOR_ARRAY
attribute lowp vec4 a_color;
varying lowp vec4 v_color;
#endif

#if defined(FOG_ENABLED) || defined(LIGHT_ENABLED)
uniform highp mat4 u_mview;
#endif

#ifdef FOG_ENABLED
varying highp float v_dist_to_eye;
#endif

#ifdef LIGHT_ENABLED
attribute highp vec3 a_normal;
uniform highp mat3 u_mv_IT;
uniform highp vec4 u_mv_light_pos;
// Spot lights are not drawn as such: direction and cut-off stay unused.
uniform highp vec3 u_mv_spotlight_dir;
uniform highp float u_spot_cutoff;
uniform lowp vec3 u_light_ambient;
uniform lowp vec3 u_light_diffuse;
uniform lowp vec3 u_light_specular;
varying lowp vec3 v_light_ambient;
varying lowp vec3 v_light_diffuse;
varying lowp vec3 v_light_specular;
const highp float kShininess = 150.0;
#endif

void main() {
  gl_Position = u_mvp * a_position;
#ifdef TEXCOORD_ARRAY
  v_texcoord = a_texcoord;
#endif
#ifdef COLOR_ARRAY
  v_color = a_color;
#endif
#if defined(FOG_ENABLED) || defined(LIGHT_ENABLED)
  highp vec4 eye_position = u_mview * a_position;
#endif
#ifdef FOG_ENABLED
  v_dist_to_eye = -eye_position.z;
#endif
#ifdef LIGHT_ENABLED
  highp vec3 p = eye_position.xyz;
  highp vec3 light_direction;
  if (u_mv_light_pos.w == 0.0) {
    light_direction = u_mv_light_pos.xyz;
  } else {
    light_direction = normalize(u_mv_light_pos.xyz - p);
  }
  highp vec3 normal = normalize(u_mv_IT * a_normal);
  highp float diffuse = max(0.0, dot(normal, light_direction));
  v_light_diffuse = u_light_diffuse * diffuse;
  if (u_light_specular != vec3(0.0) && diffuse > 0.0) {
    highp vec3 half_vector = normalize(light_direction + normalize(-p));
    v_light_specular = u_light_specular * pow(max(dot(normal, half_vector), 0.0), kShininess);
  } else {
    v_light_specular = vec3(0.0);
  }
  v_light_ambient = u_light_ambient;
#endif
}
)";

// The order matters: texture and vertex colour scale the base colour, light scales the result and
// adds the highlight, and fog comes last so that it covers the highlight too. Light and fog leave
// alpha alone. TEXTURE_GL_ALPHA has an effect only with TEXCOORD_ARRAY; it uses just the alpha,
// because an alpha-only texture samples as black. Fog start and end must differ, being a divisor:
// with 100 and 300, a distance of 250 gives (300 - 250) / 200 = 0.25, a quarter colour and three
// quarters fog.
const char kFragmentShaderSource[] = R"(
uniform lowp vec4 u_color;

#ifdef TEXCOORD_ARRAY
uniform sampler2D u_texture;
varying mediump vec2 v_texcoord;
#endif

#ifdef COLOR_ARRAY
varying lowp vec4 v_color;
#endif

#ifdef FOG_ENABLED
uniform highp float u_fog_start;
uniform highp float u_fog_end;
uniform lowp vec4 u_fog_color;
varying highp float v_dist_to_eye;
#endif

#ifdef LIGHT_ENABLED
varying lowp vec3 v_light_ambient;
varying lowp vec3 v_light_diffuse;
varying lowp vec3 v_light_specular;
#endif

void main() {
  lowp vec4 color = u_color;
#ifdef TEXCOORD_ARRAY
#ifdef TEXTURE_GL_ALPHA
  color.a *= texture2D(u_texture, v_texcoord).a;
#else
  color *= texture2D(u_texture, v_texcoord);
#endif
#endif
#ifdef COLOR_ARRAY
  color *= v_color;
#endif
#ifdef LIGHT_ENABLED
  color.rgb = clamp((v_light_diffuse + v_light_ambient) * color.rgb + v_light_specular, 0.0, 1.0);
#endif
#ifdef FOG_ENABLED
  highp float fog = clamp((u_fog_end - v_dist_to_eye) / (u_fog_end - u_fog_start), 0.0, 1.0);
  color.rgb = mix(u_fog_color.rgb, color.rgb, fog);
#endif
  gl_FragColor = color;
}
)";

}  // namespace gles20
}  // namespace renderer
}  // namespace graphics
}  // namespace libqeld
