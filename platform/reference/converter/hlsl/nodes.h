#pragma once

// The parameters of node shaders: the records that come in and the outputs that records go out through. A record type
// is any trivially copyable structure; its size is the record size of the node or the output.
//
//     struct Work { uint count; };
//     const Shader kProducer = NodeShader("producer",
//         {.launch = NodeLaunchType::Broadcasting, .dispatchGrid = {{1, 1, 1}},
//          .outputs = {{.target = "consumer", .maxRecords = 4}}},
//         {4, 1, 1}, [](DispatchNodeInputRecord<Work> in, NodeRecordOutput<Work> out) { out.Emit(in.Get()); });

#include "reference/converter/hlsl/values.h"
#include "reference/converter/node_run.h"

namespace hlsl {

namespace detail {

template <class T>
uint DeclareInput(ShaderDefinition& shader) {
    static_assert(std::is_trivially_copyable_v<T>, "a record is copied as its bytes");
    shader.node.inputRecordSize = sizeof(T);
    return 0;
}

} // namespace detail

// The one record of a broadcasting node, which all threads of the grid see.
template <class T>
class DispatchNodeInputRecord {
public:
    static uint Declare(detail::ShaderDefinition& shader, detail::Program&) { return detail::DeclareInput<T>(shader); }
    DispatchNodeInputRecord(detail::Invocation& invocation, uint)
        : m_record(detail::FromBytes<T>(invocation.node->Record(0))) {}

    const T& Get() const { return m_record; }

private:
    T m_record;
};

// The one record of a thread of a thread node.
template <class T>
using ThreadNodeInputRecord = DispatchNodeInputRecord<T>;

// The records that one group of a coalescing node takes: from one up to the node's maxInputRecords.
template <class T>
class GroupNodeInputRecords {
public:
    static uint Declare(detail::ShaderDefinition& shader, detail::Program&) { return detail::DeclareInput<T>(shader); }
    GroupNodeInputRecords(detail::Invocation& invocation, uint) : m_run(invocation.node) {}

    uint Count() const { return static_cast<uint>(m_run->records.size()); }
    T operator[](uint index) const { return detail::FromBytes<T>(m_run->Record(index)); }

private:
    converter::NodeRun* m_run;
};

// NodeOutput of HLSL: the node's outputs in the order of its attributes' `outputs`, one parameter for each.
template <class T>
class NodeRecordOutput {
public:
    static uint Declare(detail::ShaderDefinition& shader, detail::Program&) {
        static_assert(std::is_trivially_copyable_v<T>, "a record is copied as its bytes");
        const uint index = shader.node.declaredOutputs++;
        if (index < shader.node.outputs.size())
            shader.node.outputs[index].recordSize = sizeof(T);
        return index;
    }
    NodeRecordOutput(detail::Invocation& invocation, uint index) : m_run(invocation.node), m_index(index) {}

    // To the node of that array index among the output's targets. Whether there was a node and room for the record.
    bool Emit(const T& record, uint arrayIndex = 0) const {
        return m_run->Emit(m_index, arrayIndex, std::as_bytes(std::span(&record, 1)));
    }

private:
    converter::NodeRun* m_run;
    uint m_index;
};

} // namespace hlsl
