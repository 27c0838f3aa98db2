// Resource ids of the autorun program (the user texts are brevant::TextId).
#ifndef BREVANT_RESOURCE_H_
#define BREVANT_RESOURCE_H_

#define BREVANT_MANIFEST_ID 1

#endif  // BREVANT_RESOURCE_H_
